#pragma once

#include <QList>
#include <QObject>

namespace zorva {

// What decides whether one top-level window keeps the app in the foreground.
struct WindowFacts {
    Qt::WindowType type = Qt::Window;
    bool visible = false;
    bool minimized = false;
};

// The app is in the foreground while a main window or a dialog of it is shown and not minimised,
// focused or not: a user who works in another program beside it is still here. A window hidden to
// the tray or minimised is not on screen; popups, tooltips and tray menus never count. Watches the
// top-level windows of the running application and says when the answer changes. UI thread only.
class WindowForeground : public QObject {
    Q_OBJECT
public:
    explicit WindowForeground(QObject* parent = nullptr);
    ~WindowForeground() override;

    static bool inForeground(const QList<WindowFacts>& windows);
    // The facts of every top-level window of the running application.
    static QList<WindowFacts> currentWindows();

    bool isForeground() const { return foreground_; }

signals:
    void changed(bool foreground);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleCheck();
    void check();

    bool foreground_ = false;
    bool checkPending_ = false;
};

}  // namespace zorva
