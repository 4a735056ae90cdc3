#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

#include <QStackedWidget>
#include <QVariant>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace zorva {

class GlyphToolButton;
class ImageCache;

// Pages opened over a screen without a route of their own (the alias editor, a summary, the shared
// media): the screen is the first page; a pushed page covers it until it is popped, and whoever
// pushed it hears the result (an invalid QVariant when it left by the back action).
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const QVariant& result)>;
    explicit PageStack(QWidget* parent = nullptr);

    // The stack `widget` is on, or null.
    static PageStack* of(const QWidget* widget);

    void push(QWidget* page, ResultHandler onResult = {});
    // The top page goes with `result`; never the first one.
    void pop(const QVariant& result = {});
    int depth() const { return count(); }

private:
    std::vector<ResultHandler> handlers_;
};

// The title bar of these pages: a back arrow (when there is somewhere to go back to), a title cut
// with an ellipsis, and actions at the end.
class PeerAppBar : public QWidget {
    Q_OBJECT
public:
    explicit PeerAppBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Colours of a black page (white title and icons on black).
    void setDark(bool dark);
    void setBackVisible(bool visible);
    void addAction(QWidget* action);
    GlyphToolButton* backButton() const { return back_; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();

    GlyphToolButton* back_;
    QLabel* title_;
    QHBoxLayout* actions_;
    bool dark_ = false;
};

// A rounded button filled with the palette's two-colour gradient, a white icon and a white label;
// `outlined` draws only a border in the palette's border colour, with `foreground` for the icon
// and the label.
class GradientActionButton : public HoverButton {
    Q_OBJECT
public:
    GradientActionButton(char32_t glyph, const QString& text, QWidget* parent = nullptr);

    void setOutlined(const ThemedColor& foreground);
    void setGlyph(char32_t glyph)
    {
        glyph_ = glyph;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    std::optional<ThemedColor> outlined_;
};

// A round avatar ringed and shaded in an accent colour: the picture at `url` covering the disc, or
// the initial in white when there is none or it fails to load.
class RingAvatar : public QWidget {
    Q_OBJECT
public:
    RingAvatar(int diameter, ImageCache* images, QWidget* parent = nullptr);

    void set(const QString& initial, const QColor& accent, const std::optional<QString>& url, int initialPx);
    QString initial() const { return initial_; }
    QColor accent() const { return accent_; }
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    ImageCache* images_;
    QString initial_;
    QColor accent_;
    std::optional<QString> url_;
    int initialPx_ = 16;
};

}  // namespace zorva
