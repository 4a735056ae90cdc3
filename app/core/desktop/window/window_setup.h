#pragma once

#include "app/core/desktop/window/window_placement.h"
#include "app/core/desktop/window/window_state_persistence.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace zorva {

namespace engine {
class WindowBackdropPlugin;
class WindowManagerPlugin;
}  // namespace engine

class BoxStore;
class Clock;
class ClockTimer;

// Prepares the one main window before the first screen shows and keeps its geometry:
//   - `initialize` hides the system title bar, restores the saved size, position and maximised
//     state from "window_state_v1" (1280 x 800 centred when nothing is saved, never smaller than
//     800 x 600, centred when the saved corner is off screen or on a display that is gone), shows
//     and focuses the window and turns prevent-close on;
//   - `attachStateSaver` saves the outer bounds 500 ms after the last maximise, un-maximise, resize
//     or move, and makes a close request hide the window while the tray is up, else destroy it.
// All window calls go through the window-manager plugin. UI thread only.
class WindowSetup : public QObject {
    Q_OBJECT
public:
    WindowSetup(engine::WindowManagerPlugin& window, engine::WindowBackdropPlugin* backdrop, BoxStore& boxes,
                Clock& clock, std::function<bool()> trayReady, ScreenAreasSource screens = &ScreenAreas::ofDisplays);
    ~WindowSetup() override;

    // Fails with BoxError, before the window is shown, when the box cannot be opened or read.
    QCoro::Task<> initialize();
    void attachStateSaver();

    // The save waiting in its timer, for tests.
    bool isSavePending() const;

private:
    void scheduleSave();
    void saveNow();
    void onCloseRequested();
    void applyBackdrop();

    engine::WindowManagerPlugin& window_;
    engine::WindowBackdropPlugin* backdrop_;
    BoxStore& boxes_;
    Clock& clock_;
    std::function<bool()> trayReady_;
    ScreenAreasSource screens_;
    std::unique_ptr<WindowStatePersistence> persistence_;
    std::unique_ptr<ClockTimer> saveTimer_;
    bool attached_ = false;
};

}  // namespace zorva
