#pragma once

// Running a coroutine to its end from a test: its value or error, driving a fake clock while
// nothing else happens.

#include "app/core/testing/fake_clock.h"
#include "app/core/utils/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <exception>
#include <optional>

namespace zorva::testing {

// The outcome of a task: its value or the exception it threw.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Starts `task` and keeps its outcome in `out` when it ends.
template <typename T> void start(QCoro::Task<T> task, Outcome<T>& out)
{
    auto run = [](QCoro::Task<T> t, Outcome<T>* o) -> QCoro::Task<> {
        try {
            o->value.emplace(co_await t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    };
    startDetached(run(std::move(task), &out), QStringLiteral("[test]"));
}

// Waits for `out`, advancing `clock` (when given) in steps whenever nothing else happens.
// The limit is real time and only a hung task reaches it: on a loaded machine (two tests a core
// beside the fuzz run) an upload of 12 MB to the dev server took more than ten seconds.
template <typename T>
bool waitFor(Outcome<T>& out, FakeClock* clock = nullptr, int timeoutMs = 60000,
             std::chrono::milliseconds step = std::chrono::milliseconds(50))
{
    QElapsedTimer timer;
    timer.start();
    while (!out.done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
        if (clock && !out.done && clock->pendingTimers() > 0)
            clock->advance(step);
    }
    return out.done;
}

template <typename T> Outcome<T> run(QCoro::Task<T> task, FakeClock* clock = nullptr)
{
    Outcome<T> out;
    start(std::move(task), out);
    waitFor(out, clock);
    return out;
}

}  // namespace zorva::testing
