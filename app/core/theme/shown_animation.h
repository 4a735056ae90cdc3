#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QVariantAnimation;
class QWidget;

namespace zorva {

// A repeating animation clock that runs only while it is wanted and its widget is shown: it
// pauses when the widget (or any ancestor) is hidden or the window is minimised and resumes where
// it stopped when shown again. Between runs no timer is active. Values go 0 -> 1 over
// `cycle`, or 0 -> 1 -> 0 when `reverse` is set (each way one `cycle`).
class ShownAnimation : public QObject {
    Q_OBJECT
public:
    ShownAnimation(QWidget* owner, int cycleMs, bool reverse);

    // A new length of one cycle; a running clock goes on at the new pace.
    void setCycle(int cycleMs);
    // Starts (or stops and returns to 0) the clock.
    void setWanted(bool wanted);
    bool isWanted() const { return wanted_; }
    bool isRunning() const;
    // One step every `ms` while the clock runs, from a timer of that interval (0: every step of
    // the animation driver, about 60 a second). A slow pulse needs no more than a few frames a
    // second to look smooth, and each step wakes the UI thread and costs a repaint.
    void setFrameInterval(int ms);
    int frameInterval() const { return frameIntervalMs_; }
    // A clock that has run `ms` since it was started, shown or woken comes to rest at the end of
    // its cycle: value 0 and no timer until wake() or the next show (0: it never rests). A page
    // left alone then costs nothing.
    void setRestAfter(int ms);
    // Runs a resting clock again and puts its rest `restAfter` from now.
    void wake();
    bool isResting() const { return resting_; }
    double value() const { return value_; }
    QVariantAnimation* animation() const { return animation_; }

signals:
    void valueChanged(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void evaluate();
    void restIfDue();
    void step();
    void stopTicking();
    QPointer<QWidget> owner_;
    QVariantAnimation* animation_;
    bool reverse_;
    bool wanted_ = false;
    bool resting_ = false;
    double value_ = 0;
    int frameIntervalMs_ = 0;
    int restAfterMs_ = 0;
    QElapsedTimer sinceWake_;
    // With a frame interval the animation stays paused and this timer sets its time: the
    // animation driver would wake the thread 60 times a second whatever the interval.
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    int tickBase_ = 0;  // the animation's time when sinceTick_ started
};

}  // namespace zorva
