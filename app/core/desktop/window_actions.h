#pragma once

#include <QPointer>

class QWidget;

namespace zorva {

// The window operations the signed-out window bar needs. The bar talks to this interface only, so
// that the window-management service (or a test) can stand behind it.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    // Asks the window to close; the window's own close handling decides what happens.
    virtual void close() = 0;
    // Starts a move of the window by the platform, following the pressed mouse.
    virtual void startDragging() = 0;
};

// WindowActions on the top-level window of a widget.
class TopLevelWindowActions final : public WindowActions {
public:
    explicit TopLevelWindowActions(QWidget* anyWidgetInWindow) : widget_(anyWidgetInWindow) {}
    void minimize() override;
    void maximize() override;
    void restore() override;
    bool isMaximized() const override;
    void close() override;
    void startDragging() override;

private:
    QWidget* window() const;
    QPointer<QWidget> widget_;
};

}  // namespace zorva
