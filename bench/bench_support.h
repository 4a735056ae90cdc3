#pragma once

// Small measuring tools the benchmarks share.

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <unistd.h>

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

// Runs `run` with the environment's display, or with an X server of its own (1600x1000) for the
// run when there is none. Without either nothing is measured: `bench` says so, and 0 is returned.
inline int onDisplay(const char* bench, const std::function<int(const QProcessEnvironment&)>& run)
{
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    QProcess xvfb;
    if (!display.contains(QStringLiteral("DISPLAY"))) {
        // The server tells its display number on the given descriptor.
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return 0;
        xvfb.setChildProcessModifier([pipeFds] { ::close(pipeFds[0]); });
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QString::number(pipeFds[1]), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        ::close(pipeFds[1]);
        char number[16] = {};
        const ssize_t got = ::read(pipeFds[0], number, sizeof number - 1);
        ::close(pipeFds[0]);
        if (got <= 0) {
            std::printf("%s: no DISPLAY and Xvfb did not start; nothing measured\n", bench);
            return 0;
        }
        display.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number).trimmed());
    }
    const int status = run(display);
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished();
    }
    return status;
}

}  // namespace zorva::bench
