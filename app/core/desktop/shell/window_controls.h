#pragma once

#include "app/core/desktop/shell/shell_icons.h"
#include "app/core/theme/hover_button.h"

#include <QWidget>

#include <memory>

namespace zorva {

class WindowActions;

// One window button of the title bar: 46 x 38 with a 14 px icon. Hovered, the close button turns
// red with a white icon and the others show the high surface-container colour.
class WindowControlButton : public HoverButton {
    Q_OBJECT
public:
    WindowControlButton(ShellIcon icon, bool closeStyle, QWidget* parent = nullptr);
    ShellIcon icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellIcon icon_;
    bool closeStyle_;
};

// Minimise, maximise or restore (the same square either way) and close. Close asks the window to
// close; the window's close handling then hides it to the tray or ends the program.
class WindowControls : public QWidget {
    Q_OBJECT
public:
    explicit WindowControls(std::shared_ptr<WindowActions> actions, QWidget* parent = nullptr);

    WindowControlButton* minimizeButton() const { return minimize_; }
    WindowControlButton* maximizeButton() const { return maximize_; }
    WindowControlButton* closeButton() const { return close_; }

private:
    std::shared_ptr<WindowActions> actions_;
    WindowControlButton* minimize_;
    WindowControlButton* maximize_;
    WindowControlButton* close_;
};

}  // namespace zorva
