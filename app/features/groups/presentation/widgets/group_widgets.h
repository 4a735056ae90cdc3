#pragma once

#include "app/core/theme/theme_controller.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPainter;
class QVBoxLayout;

namespace zorva {

class GlyphIcon;
class ImageCache;

// The small building blocks the group, topic and channel screens share.
namespace group_widgets {

// A label that never reads its text as markup, in a colour of the theme that follows theme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, qreal size, int weight, const ThemedColor& color, QWidget* parent = nullptr);
    void setColor(const ThemedColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    ThemedColor color_;
};

// The bar at the top of a page: a back arrow (pops the page, or opens the messenger home when
// there is nothing to pop), the title with an optional second line, and room for actions.
class PageBar : public QWidget {
    Q_OBJECT
public:
    explicit PageBar(QWidget* parent = nullptr);
    ThemedLabel* title() const { return title_; }
    ThemedLabel* subtitle() const { return subtitle_; }
    QHBoxLayout* actions() const { return actions_; }

private:
    ThemedLabel* title_;
    ThemedLabel* subtitle_;
    QHBoxLayout* actions_;
};

// A page: the bar, then a centred column at most the content width. `body` receives the content.
QVBoxLayout* pageColumn(QWidget* page, PageBar*& bar);

// A rounded panel in the card colour.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

// A tappable row: an icon on a tinted square, a title, an optional second line, and an optional
// trailing widget (a chevron, a switch).
class ActionTile : public QAbstractButton {
    Q_OBJECT
public:
    ActionTile(char32_t glyph, const ThemedColor& color, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);  // empty hides it
    void setTitleColor(const ThemedColor& color);
    void setChevron(bool shown);
    void setGlyph(char32_t glyph);
    void setTrailing(QWidget* widget);
    QString titleText() const;
    QString subtitleText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor color_;
    GlyphIcon* icon_;
    ThemedLabel* title_;
    ThemedLabel* subtitle_;
    GlyphIcon* chevron_;
    QHBoxLayout* row_;
};

// A circular avatar: the picture when there is one, else `initial` on the primary colour (or a
// glyph on a gradient of it when `initial` is empty and `glyph` is set).
void paintAvatar(QPainter& painter, const QRect& box, const QImage& picture, const QString& initial,
                 const QWidget* themed, char32_t glyph = 0);
// The first character of `name` upper-cased, "?" for an empty name.
QString initialOf(const QString& name);

// A circle that shows a person's or group's picture, loaded through `images` when given.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    AvatarView(int diameter, ImageCache* images, QWidget* parent = nullptr);
    void set(const QString& url, const QString& initial, char32_t glyph = 0);
    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    ImageCache* images_;
    QString url_;
    QString initial_;
    char32_t glyph_ = 0;
};

// One found user with a check box: avatar, name, "@" and the user name, and whether it is picked.
class UserPickRow : public QAbstractButton {
    Q_OBJECT
public:
    UserPickRow(ImageCache* images, QWidget* parent = nullptr);
    void set(const QString& avatarUrl, const QString& initial, const QString& title, const QString& username,
             bool picked);
    QString titleText() const;
    bool isPicked() const { return picked_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AvatarView* avatar_;
    ThemedLabel* title_;
    ThemedLabel* username_;
    bool picked_ = false;
};

// A rounded label, with a close button when `onClose` is given.
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(const QString& text, std::function<void()> onClose, QWidget* parent = nullptr);
    QString text() const;
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* label_;
    QAbstractButton* close_ = nullptr;
};

// A full-width filled button in the primary colour.
class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FilledButton(const ThemedColor& color, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor color_;
    bool busy_ = false;
};

// A bottom sheet's heading: an optional glyph, a bold title and an optional second line, centred.
QWidget* sheetHeading(char32_t glyph, const ThemedColor& glyphColor, const QString& title, const QString& subtitle,
                      QWidget* parent);

}  // namespace group_widgets

}  // namespace zorva
