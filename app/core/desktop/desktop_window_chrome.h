#pragma once

#include "app/core/theme/hover_button.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

namespace zorva {

class WindowActions;

// One 36 x 36 window button: a 14 px glyph at 0xB3 alpha, a hover background while the mouse is
// over it (the given colour, or the theme's contrast colour at 0x3D alpha when none is given), and
// the hand cursor.
class WindowButton : public HoverButton {
    Q_OBJECT
public:
    WindowButton(char32_t glyph, const QColor& hoverColor, QWidget* parent = nullptr);
    char32_t glyph() const { return glyph_; }
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    QColor hoverColor_;
};

// The slim bar across the top of the signed-out screens (the window has no system title bar):
// 36 high, transparent, with minimise, maximise/restore and close at the right. Dragging the bar
// moves the window; a double click toggles maximise like the middle button.
class DesktopWindowChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;

    // Without `actions`, the bar acts through the window-manager plugin of the window scope above it.
    explicit DesktopWindowChrome(std::shared_ptr<WindowActions> actions = nullptr, QWidget* parent = nullptr);

    WindowButton* minimizeButton() const { return minimize_; }
    WindowButton* maximizeButton() const { return maximize_; }
    WindowButton* closeButton() const { return close_; }

    // Restores a maximised window, maximises any other.
    void toggleMaximize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<WindowActions> actions_;
    WindowButton* minimize_;
    WindowButton* maximize_;
    WindowButton* close_;
    std::optional<QPoint> pressAt_;
};

}  // namespace zorva
