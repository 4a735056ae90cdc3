#pragma once

#include "app/core/utils/log.h"

#include <QCoroTask>
#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zorva {

// The non-template part of every state holder: the change signal views connect to.
class BlocBase : public QObject {
    Q_OBJECT
public:
    explicit BlocBase(QObject* parent = nullptr) : QObject(parent) {}
    bool isClosed() const { return closed_; }
    // After close() no event is handled and no state is emitted; handlers still running finish
    // quietly.
    void close() { closed_ = true; }

signals:
    // A new state is current. Connect with a context object: `connect(bloc, &BlocBase::stateChanged,
    // view, [view] { ... })`.
    void stateChanged();

protected:
    bool closed_ = false;
};

namespace detail {
// Thrown by Bloc::guarded when the holder went away during a wait; the handler's runner ends
// on it without a log line. Deliberately not a std::exception, so handlers' own
// `catch (const std::exception&)` blocks let it pass.
struct HolderGone {};
// Thrown by Bloc::guarded in a latest-wins run when a newer event of its kind started during the
// wait; the runner ends on it quietly, like on HolderGone.
struct Superseded {};

// One run of a latest-wins handler: its slot (event kind and key) and the generation it started as.
struct RunTicket {
    std::size_t index = 0;
    QString key;
    std::uint64_t generation = 0;
};

template <typename T, typename V> struct VariantIndex;
template <typename T, typename... Ts> struct VariantIndex<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool matches[] = {std::is_same_v<T, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i)
            if (matches[i])
                return i;
        return sizeof...(Ts);
    }();
};
template <typename V> struct IsVariant : std::false_type {
};
template <typename... Ts> struct IsVariant<std::variant<Ts...>> : std::true_type {
};
// Whether states can be compared: a variant's operator== is declared for any alternatives, so its
// own alternatives decide.
template <typename T> struct HasValueEquality : std::bool_constant<std::equality_comparable<T>> {
};
template <typename... Ts>
struct HasValueEquality<std::variant<Ts...>> : std::bool_constant<(std::equality_comparable<Ts> && ...)> {
};
template <typename V> struct VariantSize : std::integral_constant<std::size_t, 1> {
};
template <typename... Ts> struct VariantSize<std::variant<Ts...>> : std::integral_constant<std::size_t, sizeof...(Ts)> {
};
}  // namespace detail

// A state holder: events in, value states out.
//
// - Each event's handler starts as soon as the event is added, with no queue: a handler that
//   waits for the server never holds back a later event, so overlapping handlers emit in the
//   order they reach their emits.
// - `emitState` replaces the state; a state equal to the current one is not emitted again, unless
//   the holder chose `emitEqualStates()`.
//   Handlers build each new state from `state()` at the moment they emit, never from a copy
//   taken before a wait.
// - A handler that throws is logged with the holder's tag; the state stays as it was.
// - Handlers are coroutines, and the holder may be gone when a wait ends: wrap each wait in
//   `co_await guarded(task)`, which ends the handler quietly instead of resuming it. That holds for
//   waits inside a helper coroutine the handler awaits too: the end passes up through it.
//   Await into a local first (`auto x = co_await guarded(...);`), never inside a condition or an
//   initialiser of a temporary. A `catch (...)` around a guarded wait would swallow the end and
//   resume on a gone holder: settle such a call into a value in a helper that knows nothing of
//   the holder, and guard the wait for that helper.
//
// Events are plain structs; `Event` is a std::variant of them, and each alternative gets its
// handler with `on<E>(...)` in the constructor.
//
// Latest answer wins: a handler registered with `onLatest<E>(...)` is for requests where a newer
// one makes an older one's answer useless (a search as the user types, a list reloaded). Each
// run of it carries a generation; a `guarded` wait in a run that a newer E has overtaken since it
// started ends the handler quietly, as if the holder were gone, so the older answer never reaches
// the state whichever order the answers come in. An optional key narrows "newer" to events with
// the same key (opening conversation A does not make a page of conversation B stale). The run is
// known to `guarded` because each handler is entered either from `add` or from the end of its
// previous guarded wait; that is one more reason why every wait in a handler goes through it.
//
// Large collections (messages, conversations, contacts, anything that grows with use) never
// live in the state. They live in an item model or a store that signals row by row (see
// MessengerStore); the state keeps what a view needs to ask that store: ids, paging cursors and
// a revision number bumped on each change. Appending one message then changes one number in
// the state instead of copying the list and comparing it element by element on `emitState`.
// bench/bloc_bench shows the difference.
template <typename Event, typename State> class Bloc : public BlocBase {
public:
    using Handler = std::function<QCoro::Task<>(const Event&)>;
    using KeyOf = std::function<QString(const Event&)>;

    explicit Bloc(State initial, QString tag, QObject* parent = nullptr)
        : BlocBase(parent), state_(std::move(initial)), tag_(std::move(tag)),
          handlers_(detail::VariantSize<Event>::value)
    {
    }

    const State& state() const { return state_; }
    const QString& tag() const { return tag_; }

    void add(Event event)
    {
        if (closed_)
            return;
        const std::size_t index = indexOf(event);
        if (index >= handlers_.size() || !handlers_[index].handler) {
            qCWarning(lcBloc).noquote() << tag_ << "no handler for event" << index;
            return;
        }
        const Slot& slot = handlers_[index];
        std::optional<detail::RunTicket> ticket;
        if (slot.latest) {
            QString key = slot.keyOf ? slot.keyOf(event) : QString();
            const std::uint64_t generation = ++generations_[{index, key}];
            ticket = detail::RunTicket{index, std::move(key), generation};
        }
        // The handler runs up to its first wait inside this call; a handler adding an event from
        // there gets its own run back afterwards.
        std::optional<detail::RunTicket> outer = std::exchange(currentRun_, std::move(ticket));
        // The task runs on its own once started; the coroutine frame frees itself at the end.
        (void)run(slot.handler, std::move(event), QPointer<BlocBase>(this), tag_);
        currentRun_ = std::move(outer);
    }

protected:
    template <typename E> void on(std::function<QCoro::Task<>(const E&)> handler)
    {
        constexpr std::size_t index = indexFor<E>();
        handlers_[index] = Slot{wrap<E>(std::move(handler)), false, {}};
    }

    // Member-function form: on<LoadBalance>(&BalanceBloc::onLoad).
    template <typename E, typename Self> void on(QCoro::Task<> (Self::*method)(const E&)) { on<E>(bind<E>(method)); }

    // E's handler under the latest-wins policy (see the class comment). Without `keyOf` every
    // newer E overtakes the older runs; with it, only a newer E with the same key does.
    template <typename E>
    void onLatest(std::function<QCoro::Task<>(const E&)> handler, std::function<QString(const E&)> keyOf = {})
    {
        constexpr std::size_t index = indexFor<E>();
        KeyOf key;
        if (keyOf)
            key = [keyOf = std::move(keyOf)](const Event& event) { return keyOf(unwrap<E>(event)); };
        handlers_[index] = Slot{wrap<E>(std::move(handler)), true, std::move(key)};
    }

    template <typename E, typename Self>
    void onLatest(QCoro::Task<> (Self::*method)(const E&), std::function<QString(const E&)> keyOf = {})
    {
        onLatest<E>(bind<E>(method), std::move(keyOf));
    }

    void emitState(State next)
    {
        if (closed_)
            return;
        if constexpr (detail::HasValueEquality<State>::value)
            if (!emitsEqualStates_ && next == state_)
                return;
        state_ = std::move(next);
        emit stateChanged();
    }

    // For holders whose states have no value equality: from now on every `emitState` reaches the
    // views, an equal state too (a refresh that found the same value still tells them it is fresh).
    // Such a holder's State may have no `operator==` at all. Call it in the constructor.
    void emitEqualStates() { emitsEqualStates_ = true; }

    // Emits `change(state())`, so the new state starts from the current one.
    template <typename Change> void update(Change&& change) { emitState(std::forward<Change>(change)(state_)); }

    // `co_await guarded(task)`: the task's result (or its failure), or the handler ends quietly when
    // the holder was destroyed while the task ran, whether the task succeeded or failed. Nothing
    // after the wait runs on a gone holder, not even the handler's own catch blocks. The same holds
    // for a latest-wins run that a newer event of its kind overtook during the wait.
    template <typename T> QCoro::Task<T> guarded(QCoro::Task<T> task)
    {
        return guardedWait(std::move(task), currentRun_);
    }

private:
    static constexpr bool kIsVariant = detail::IsVariant<Event>::value;

    template <typename E> static constexpr std::size_t indexFor()
    {
        if constexpr (kIsVariant) {
            constexpr std::size_t i = detail::VariantIndex<E, Event>::value;
            static_assert(i < std::variant_size_v<Event>, "event type is not part of the event variant");
            return i;
        } else {
            static_assert(std::is_same_v<E, Event>, "event type does not match");
            return 0;
        }
    }

    struct Slot {
        Handler handler;
        bool latest = false;
        KeyOf keyOf;
    };

    template <typename E> static const E& unwrap(const Event& event)
    {
        if constexpr (kIsVariant)
            return std::get<E>(event);
        else
            return event;
    }

    template <typename E> static Handler wrap(std::function<QCoro::Task<>(const E&)> handler)
    {
        return
            [handler = std::move(handler)](const Event& event) -> QCoro::Task<> { return handler(unwrap<E>(event)); };
    }

    template <typename E, typename Self>
    std::function<QCoro::Task<>(const E&)> bind(QCoro::Task<> (Self::*method)(const E&))
    {
        Self* self = static_cast<Self*>(this);
        return [self, method](const E& e) { return (self->*method)(e); };
    }

    bool overtaken(const detail::RunTicket& ticket) const
    {
        const auto it = generations_.find({ticket.index, ticket.key});
        return it != generations_.end() && it->second != ticket.generation;
    }

    // The body of `guarded`; `ticket` is the run that started the wait, and becomes the current run
    // again when the handler goes on.
    template <typename T> QCoro::Task<T> guardedWait(QCoro::Task<T> task, std::optional<detail::RunTicket> ticket)
    {
        QPointer<BlocBase> guard(this);
        auto settle = [&] {
            if (!guard)
                throw detail::HolderGone{};
            if (ticket && overtaken(*ticket))
                throw detail::Superseded{};
            currentRun_ = ticket;
        };
        if constexpr (std::is_void_v<T>) {
            try {
                co_await std::move(task);
            } catch (...) {
                settle();
                throw;
            }
            settle();
        } else {
            std::optional<T> value;
            try {
                T result = co_await std::move(task);
                value.emplace(std::move(result));
            } catch (...) {
                settle();
                throw;
            }
            settle();
            co_return std::move(*value);
        }
    }

    static std::size_t indexOf(const Event& event)
    {
        if constexpr (kIsVariant)
            return event.index();
        else
            return 0;
    }

    static QCoro::Task<> run(Handler handler, Event event, QPointer<BlocBase> guard, QString tag)
    {
        try {
            co_await handler(event);
        } catch (const detail::HolderGone&) {
            // The holder went away during a wait; there is nothing left to update.
        } catch (const detail::Superseded&) {
            // A newer event of the same kind owns the state now.
        } catch (const std::exception& e) {
            qCWarning(lcBloc).noquote() << tag << "event handler failed:" << e.what();
        } catch (...) {
            qCWarning(lcBloc).noquote() << tag << "event handler failed";
        }
        // The run is over: code of the holder that runs next outside a handler belongs to no run.
        if (guard)
            static_cast<Bloc*>(guard.data())->currentRun_.reset();
    }

    State state_;
    QString tag_;
    bool emitsEqualStates_ = false;
    std::vector<Slot> handlers_;
    // Latest-wins slot (event index, key) -> generation of its newest run.
    std::map<std::pair<std::size_t, QString>, std::uint64_t> generations_;
    // The run whose handler code is executing now, when it is a latest-wins run.
    std::optional<detail::RunTicket> currentRun_;
};

}  // namespace zorva
