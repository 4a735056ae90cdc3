#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;

// The call controls hiding themselves while video or a shared screen is on screen: a touch on
// the panel (re)starts a 3.5 s timer that hides it; the pill shows it again and restarts the timer;
// the controls come back by themselves once nothing may hide them. Without video nothing hides.
class CallControlsAutoHide : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHideAfter{3500};

    CallControlsAutoHide(Clock& clock, std::function<bool()> canAutoHide, QObject* parent = nullptr);
    ~CallControlsAutoHide() override;

    bool isHidden() const { return hidden_; }
    bool isTimerRunning() const;

    // A touch on the panel, the grab handle, the full-screen share's bar, or the screen's start.
    void schedule();
    // The timer fired, or a downward fling.
    void hide();
    // The pill.
    void show();
    // After a layout: hidden controls come back once nothing may hide them.
    void sync();

signals:
    void changed();

private:
    Clock& clock_;
    std::function<bool()> canAutoHide_;
    std::unique_ptr<ClockTimer> timer_;
    bool hidden_ = false;
};

}  // namespace zorva
