#pragma once

// Small measuring tools the benchmarks share.

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace zorva::bench {

// The middle value of a run's samples; 0 when there are none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time the calling thread has used, in milliseconds: unlike wall time it leaves out the time
// other processes on a loaded machine take from it.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest gap between two turns of the event loop since the last reset.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
    }
    void reset()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    double longestMs()
    {
        timer_.stop();
        return double(std::max(longest_, clock_.nsecsElapsed())) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Counts how often the calling thread's event loop wakes up (each turn that follows a wait).
class WakeCounter {
public:
    WakeCounter()
    {
        connection_ = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                       [this] { ++wakes_; });
    }
    ~WakeCounter() { QObject::disconnect(connection_); }
    WakeCounter(const WakeCounter&) = delete;
    WakeCounter& operator=(const WakeCounter&) = delete;
    void reset() { wakes_ = 0; }
    int wakes() const { return wakes_; }

private:
    QMetaObject::Connection connection_;
    int wakes_ = 0;
};

}  // namespace zorva::bench
