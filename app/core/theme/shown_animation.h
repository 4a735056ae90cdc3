#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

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
    double value() const { return value_; }
    QVariantAnimation* animation() const { return animation_; }

signals:
    void valueChanged(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void evaluate();
    QPointer<QWidget> owner_;
    QVariantAnimation* animation_;
    bool reverse_;
    bool wanted_ = false;
    double value_ = 0;
};

}  // namespace zorva
