#pragma once

#include <QEvent>
#include <QObject>

namespace zorva::testing {

// Counts the timer events the application delivers while it is installed as an application-wide
// event filter: how often something woke the UI thread to do work.
struct TimerEventCounter : QObject {
    int timers = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        timers += event->type() == QEvent::Timer;
        return false;
    }
};

}  // namespace zorva::testing
