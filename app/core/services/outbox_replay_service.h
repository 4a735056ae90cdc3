#pragma once

#include "app/core/storage/outbox_op.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <variant>

namespace zorva {

class AccountOwner;
class OutboxQueue;

struct OutboxReplaySuccess {
    bool operator==(const OutboxReplaySuccess&) const = default;
};
struct OutboxReplayRetry {
    QString reason;
    bool operator==(const OutboxReplayRetry&) const = default;
};
struct OutboxReplayConflict {
    QJsonObject serverData;
    bool operator==(const OutboxReplayConflict&) const = default;
};
struct OutboxReplayDead {
    QString reason;
    bool operator==(const OutboxReplayDead&) const = default;
};

// What a handler made of one replay: delivered, try again at the next pass, the server holds a
// newer copy, or give up.
using OutboxReplayResult = std::variant<OutboxReplaySuccess, OutboxReplayRetry, OutboxReplayConflict, OutboxReplayDead>;

// The part of an offline-first feature that turns its outbox records into server calls. A
// handler may also throw; that counts as a retry with the error's text.
class OutboxReplayHandler {
public:
    virtual ~OutboxReplayHandler() = default;
    // The `feature` of the records this handler replays.
    virtual QString feature() const = 0;
    virtual QCoro::Task<OutboxReplayResult> replay(OutboxOp op) = 0;
};

// Sends the outbox to the server, one record at a time, oldest first, through the handler of
// each record's feature, and records each outcome in the queue. One pass runs at a time; a drain
// asked for while a pass runs returns at once. A record is replayed at most 9 times, in the form
// stored when its turn comes (one removed or settled meanwhile is passed over).
//
// Records belong to the account that made them: a pass first drops the records of any other
// account than the one signed in now, and never replays a record under another account's
// sign-in, also when the account changes during the pass (with nobody signed in, owned records
// wait).
class OutboxReplayService {
public:
    static constexpr int kMaxAttempts = OutboxOp::kMaxAttempts;

    OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner);

    // Files the handler under its feature, replacing an earlier one.
    void registerHandler(std::shared_ptr<OutboxReplayHandler> handler);
    bool hasHandler(const QString& feature) const { return handlers_.count(feature) != 0; }
    // Forgets every handler (each replays for the signed-in account), so a signed-out account's
    // services are not kept alive here; its records wait for the next sign-in's handlers.
    void clearHandlers() { handlers_.clear(); }

    // Stores the record, then starts a drain without waiting for it.
    QCoro::Task<> enqueue(OutboxOp op);
    // One pass over the queue; returns at once when a pass is running. A failure of the queue
    // ends the pass and reaches the caller.
    QCoro::Task<> drain();
    bool isDraining() const { return draining_; }

private:
    QCoro::Task<> process(OutboxOp op);

    OutboxQueue& queue_;
    const AccountOwner& owner_;
    std::map<QString, std::shared_ptr<OutboxReplayHandler>> handlers_;
    bool draining_ = false;
};

}  // namespace zorva
