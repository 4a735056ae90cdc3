#pragma once

#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The one way app code leaves the UI thread, waits with a limit, starts work it does not wait for,
// and hands a value from a callback to a coroutine. Everything here is used from the UI thread;
// only the function given to runOffUiThread runs elsewhere.

namespace zorva {

// Starts `task` without waiting for it. It runs to its end on its own; a failure it throws is
// written to the log after `tag` (for example "[outbox]") instead of being lost.
void startDetached(QCoro::Task<> task, const QString& tag);

// Runs `work` on the shared thread pool without waiting for it: warm-ups and jobs whose outcome
// is handed over some other way (a Prefetched value). `work` must not touch UI-thread objects and
// must not throw.
void startOffUiThread(std::function<void()> work);

// A value made ahead of need on a worker, which its owner can take at any moment without queueing
// behind other work of the pool (font loading, PIN hashing): `take()` makes the value on the
// calling thread when no worker has begun it yet, waits for the one run in progress when a worker
// has (never for anything queued before it), and answers at once when it is done. A worker calls
// `run()`, which does nothing when the owner came first. `make` must not throw. Copies share one
// value; `take()` and `drop()` belong to the owner's thread and are called at most once.
template <typename T> class Prefetched {
public:
    explicit Prefetched(std::function<T()> make) : state_(std::make_shared<State>()) { state_->make = std::move(make); }

    // From a worker: makes the value unless someone began first.
    void run() const
    {
        if (claim())
            finish();
    }

    // The value, made here when nobody began it yet.
    T take() const
    {
        if (claim())
            finish();
        std::unique_lock lock(state_->mutex);
        state_->finished.wait(lock, [this] { return state_->stage == Stage::Done; });
        return std::move(state_->value);
    }

    // Gives the value up: a worker that has not begun it never will; one that has is waited for,
    // so that the value is destroyed here, on the owner's thread.
    void drop() const
    {
        std::unique_lock lock(state_->mutex);
        if (state_->stage == Stage::Waiting) {
            state_->stage = Stage::Done;
            return;
        }
        state_->finished.wait(lock, [this] { return state_->stage == Stage::Done; });
        T gone = std::move(state_->value);
        lock.unlock();
    }

private:
    enum class Stage { Waiting, Making, Done };
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        Stage stage = Stage::Waiting;
        std::function<T()> make;
        T value{};
    };

    bool claim() const
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stage != Stage::Waiting)
            return false;
        state_->stage = Stage::Making;
        return true;
    }

    void finish() const
    {
        T value = state_->make();
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            state_->make = nullptr;
            state_->stage = Stage::Done;
        }
        state_->finished.notify_all();
    }

    std::shared_ptr<State> state_;
};

namespace detail {
template <typename T> struct CompleterValue {
    using type = T;
};
template <> struct CompleterValue<void> {
    using type = std::monostate;
};
}  // namespace detail

// A one-shot value (or error) that coroutines can wait for: `co_await completer.wait()` suspends
// until `complete(value)` or `fail(error)` is called (or goes on at once when it already was).
// Completing twice keeps the first outcome. Waiters resume from the event loop, in the order they
// started waiting, never inside `complete` itself, so the completing code finishes its own step
// first. Copies share one outcome. UI thread only.
template <typename T> class Completer {
private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiting;
        bool done() const { return value.has_value() || error; }
    };

public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->done(); }

    void complete(T value)
    {
        if (state_->done())
            return;
        state_->value = std::move(value);
        wake();
    }

    void fail(std::exception_ptr error)
    {
        if (state_->done())
            return;
        state_->error = std::move(error);
        wake();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    // The awaiter keeps the shared outcome alive, whatever happens to this completer.
    Awaiter wait() const { return Awaiter{state_}; }

private:
    void wake()
    {
        auto waiting = std::move(state_->waiting);
        state_->waiting.clear();
        for (auto handle : waiting)
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }

    std::shared_ptr<State> state_;
};

// Runs `fn` on the shared thread pool and delivers its result (or what it threw) to the awaiting
// coroutine on the UI thread. `fn` must not touch UI-thread objects; give it copies.
template <typename Fn> auto runOffUiThread(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    using Stored = typename detail::CompleterValue<R>::type;
    Completer<Stored> done;
    QThreadPool::globalInstance()->start([fn = std::move(fn), done]() mutable {
        std::optional<Stored> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                value.emplace();
            } else {
                value.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // The completer is only touched on the UI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, value = std::move(value), error]() mutable {
                if (error)
                    done.fail(error);
                else
                    done.complete(std::move(*value));
            },
            Qt::QueuedConnection);
    });
    if constexpr (std::is_void_v<R>) {
        co_await done.wait();
    } else {
        co_return co_await done.wait();
    }
}

// Waits for `task` at most `limit` of `clock`'s time: its value, or none when the time ran out
// first (for a task without a value: true when it finished). The task is not cancelled by a
// time-out; it runs to its end and its outcome is dropped. An error it throws in time reaches the
// caller; one thrown after the time-out is logged after `tag`.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Clock& clock, std::chrono::milliseconds limit,
                                          QString tag = QStringLiteral("[async]"))
{
    Completer<std::optional<T>> done;
    auto run = [](QCoro::Task<T> inner, Completer<std::optional<T>> out) -> QCoro::Task<> {
        try {
            out.complete(std::optional<T>(co_await std::move(inner)));
        } catch (...) {
            if (out.isCompleted())
                throw;  // too late for the caller: logged by startDetached
            out.fail(std::current_exception());
        }
    };
    startDetached(run(std::move(task), done), tag);
    std::unique_ptr<ClockTimer> timer =
        clock.startTimer(limit, false, [done]() mutable { done.complete(std::nullopt); });
    std::optional<T> result = co_await done.wait();
    timer->stop();
    co_return result;
}

inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, Clock& clock, std::chrono::milliseconds limit,
                                     QString tag = QStringLiteral("[async]"))
{
    auto asBool = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    const std::optional<bool> finished = co_await withTimeout(asBool(std::move(task)), clock, limit, std::move(tag));
    co_return finished.has_value();
}

}  // namespace zorva
