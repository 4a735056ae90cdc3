/*
 * Collects chat log entries and hands them to a sink in batches. Each added entry restarts a
 * debounce timer; when it fires, or when flushNow is called, flush takes all pending entries and
 * awaits the sink. A failed batch goes back once to the front of the queue, and a second failure
 * in a row drops it. Logger, timer and running flushes work on one shared State, so a flush under
 * way can outlast the logger.
 */
#include "app/features/assistant/domain/assistant_chat_logger.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAssistantLog, "zorva.assistant.log")

namespace zorva {

namespace {
struct LogEntry {
    QString role;
    QString text;
    // Serves only dropByItemId; set for user entries until a first failed send.
    std::optional<QString> itemId;
    std::optional<OrderedJson> action;

    // The entry as it is sent: never with its item id.
    OrderedJson toWire() const
    {
        OrderedJson json = OrderedJson::object();
        json.set(QStringLiteral("role"), role).set(QStringLiteral("source"), "voice").set(QStringLiteral("text"), text);
        if (action)
            json.set(QStringLiteral("action"), *action);
        return json;
    }
};
}  // namespace

struct AssistantChatLogger::State {
    Sink sink;
    Clock& clock;
    std::vector<LogEntry> pending;
    std::unique_ptr<ClockTimer> timer;
    // True from a failed send until the next success; while it is set, a failing batch is not put
    // back.
    bool retried = false;
};

namespace {
// The pointer is taken by value, so the coroutine keeps the state alive across the await.
QCoro::Task<> flush(std::shared_ptr<AssistantChatLogger::State> state)
{
    // Stopped, not destroyed: this may run inside the timer's own call.
    if (state->timer)
        state->timer->stop();
    if (state->pending.empty())
        co_return;
    // Taken out before the await, so entries added while the sink works gather for the next batch.
    // The clear gives the moved-from vector a known empty state.
    std::vector<LogEntry> batch = std::move(state->pending);
    state->pending.clear();
    std::vector<OrderedJson> wire;
    wire.reserve(batch.size());
    for (const LogEntry& entry : batch)
        wire.push_back(entry.toWire());
    bool sent = false;
    try {
        co_await state->sink(std::move(wire));
        sent = true;
    } catch (const std::exception&) {
        qCDebug(lcAssistantLog).noquote() << "[AssistantLog] batch of" << batch.size() << "entries failed";
    }
    if (sent) {
        state->retried = false;
        co_return;
    }
    if (state->retried)
        co_return;  // the second failure in a row: the batch is given up
    // Once handed to the sink, an entry can no longer be withdrawn by dropByItemId.
    for (LogEntry& entry : batch)
        entry.itemId.reset();
    // Older entries go in front to keep the order: a failed batch of a and b, with c added
    // meanwhile, gives a, b, c. No timer is started, so they leave with the next append or
    // flushNow.
    state->pending.insert(state->pending.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
    state->retried = true;
}
}  // namespace

AssistantChatLogger::AssistantChatLogger(Sink sink, Clock& clock)
    : state_(std::make_shared<State>(State{std::move(sink), clock, {}, nullptr, false}))
{
}

// Destruction sends nothing: an owner that wants the pending entries delivered awaits flushNow
// first.
AssistantChatLogger::~AssistantChatLogger() { state_->timer.reset(); }

void AssistantChatLogger::append(QString role, QString text, std::optional<QString> itemId,
                                 std::optional<OrderedJson> action)
{
    state_->pending.push_back(LogEntry{std::move(role), std::move(text), std::move(itemId), std::move(action)});
    // A weak pointer, because the state owns the timer: a shared one in its callback would form a
    // cycle.
    std::weak_ptr<State> weak = state_;
    state_->timer = state_->clock.startTimer(kDebounce, false, [weak] {
        if (auto state = weak.lock())
            startDetached(flush(state), QStringLiteral("[AssistantLog]"));
    });
}

void AssistantChatLogger::addUser(const QString& text, const QString& itemId)
{
    append(QStringLiteral("user"), text, itemId, std::nullopt);
}

void AssistantChatLogger::addAssistant(const QString& text)
{
    append(QStringLiteral("assistant"), text, std::nullopt, std::nullopt);
}

void AssistantChatLogger::addAction(const OrderedJson& action, const QString& text)
{
    append(QStringLiteral("assistant"), text, std::nullopt, action);
}

// Reaches only entries still pending; a batch already with the sink is not affected.
void AssistantChatLogger::dropByItemId(const QString& itemId)
{
    auto& pending = state_->pending;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&itemId](const LogEntry& e) { return e.itemId && *e.itemId == itemId; }),
                  pending.end());
}

QCoro::Task<> AssistantChatLogger::flushNow() { return flush(state_); }

// Entries handed to the sink are not counted, unless a failure puts them back.
int AssistantChatLogger::pendingCount() const { return static_cast<int>(state_->pending.size()); }

}  // namespace zorva
