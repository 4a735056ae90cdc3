#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorva {

// A one-shot value that coroutines can wait for: `co_await completer.wait()` suspends until
// `complete(value)` is called (or goes on at once when it already was). Completing twice keeps the
// first value. Waiters resume from the event loop, in the order they started waiting, never inside
// `complete` itself, so the completing code finishes its own step first. UI thread only.
template <typename T>
class Completer {
private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiting;
    };

public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->value.has_value(); }

    void complete(T value)
    {
        if (state_->value)
            return;
        state_->value = std::move(value);
        auto waiting = std::move(state_->waiting);
        state_->waiting.clear();
        for (auto handle : waiting)
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        T await_resume() const { return *state->value; }
    };

    // The awaiter keeps the shared value alive, whatever happens to this completer.
    Awaiter wait() const { return Awaiter{state_}; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorva
