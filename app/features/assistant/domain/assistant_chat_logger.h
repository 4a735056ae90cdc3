#pragma once

#include "app/core/utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class Clock;

// Collects what was said and done in a voice session and hands it to the assistant's thread in
// batches, 3 seconds after the last addition (each addition restarts the wait). Entries are
// {"role", "source": "voice", "text"} plus "itemId" (user speech, kept only here so that a line the
// server deleted can be dropped; never sent) or "action". A failed batch is put back once, before
// anything added meanwhile, and dropped when it fails again; entries put back have lost their item
// id. The pending list is emptied before the sink is awaited, so a second flush during a send
// sends only newer entries. UI thread only; a flush under way may outlive the logger.
class AssistantChatLogger {
public:
    using Sink = std::function<QCoro::Task<>(std::vector<OrderedJson>)>;
    static constexpr std::chrono::milliseconds kDebounce{3000};

    AssistantChatLogger(Sink sink, Clock& clock);
    ~AssistantChatLogger();

    void addUser(const QString& text, const QString& itemId);
    void addAssistant(const QString& text);
    void addAction(const OrderedJson& action, const QString& text);
    void dropByItemId(const QString& itemId);
    QCoro::Task<> flushNow();

    int pendingCount() const;

    struct State;

private:
    void append(QString role, QString text, std::optional<QString> itemId, std::optional<OrderedJson> action);

    std::shared_ptr<State> state_;
};

}  // namespace zorva
