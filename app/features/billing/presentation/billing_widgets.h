#pragma once

#include "app/core/theme/theme_controller.h"

#include <QAbstractButton>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace zorva {

class HoverIconButton;
class LoadingButton;
class TextBlock;

// The small pieces the wallet's pages share.

// The top row of a wallet page: a back button and the title. Back pops the navigator above the bar;
// a page opened directly (the shell's activity bar), with nothing under it, goes to the messenger.
class BillingAppBar : public QWidget {
    Q_OBJECT
public:
    explicit BillingAppBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    HoverIconButton* backButton() const { return back_; }

private:
    HoverIconButton* back_;
    TextBlock* title_;
};

// A caption with a short accent bar before it, and room for one trailing button.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setTrailing(QWidget* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The gap for the accent bar on the side the line starts from.
    void placeCaption();

    TextBlock* caption_;
    QHBoxLayout* row_;
};

// A one-pixel line in the border colour between the rows of a card or list.
class ThinDivider : public QWidget {
    Q_OBJECT
public:
    explicit ThinDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A glyph of the icon font in a themed colour, optionally on a round tint of that colour.
class GlyphBadge : public QWidget {
    Q_OBJECT
public:
    GlyphBadge(char32_t glyph, int glyphSize, const ThemedColor& color, int circle = 0, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    int glyphSize_;
    ThemedColor color_;
    int circle_;
};

// A centred message over part of a page's height (an error or an empty list): an icon, a text, an
// optional second text and an optional filled button.
class MessageView : public QWidget {
    Q_OBJECT
public:
    MessageView(char32_t glyph, const ThemedColor& iconColor, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle = {});
    QString title() const;
    QString subtitle() const;
    // The filled button; made on first use.
    LoadingButton* button();

private:
    TextBlock* title_;
    TextBlock* subtitle_;
    QVBoxLayout* column_;
    LoadingButton* button_ = nullptr;
};

// A text button that reads as a link: underlined, in the primary colour.
class UnderlinedLink : public QAbstractButton {
    Q_OBJECT
public:
    UnderlinedLink(qreal pixelSize, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    qreal pixelSize_;
};

// The card the wallet's blocks sit on: the glass card's fill and border, without its backdrop blur
// (behind the list lies only the page's own background).
class BillingCard : public QWidget {
    Q_OBJECT
public:
    explicit BillingCard(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

}  // namespace zorva
