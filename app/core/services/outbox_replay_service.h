#pragma once

#include "app/core/storage/outbox_op.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <variant>

namespace zorva {

class AccountOwner;
class Clock;
class ClockTimer;
class OutboxQueue;

struct OutboxReplaySuccess {
    bool operator==(const OutboxReplaySuccess&) const = default;
};
struct OutboxReplayRetry {
    QString reason;
    // The server was not reached (no connection, a time-out): the attempt is not counted, since a
    // device offline for a while would otherwise use up a record's attempts, and the pass ends,
    // since the records after it would not get through either.
    bool offline = false;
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
// asked for while a pass runs returns at once, and the running drain makes one more pass when its
// own ends, so a record queued meanwhile is not left waiting for the next trigger. A record is
// replayed at most 9 times, in the form stored when its turn comes (one removed or settled meanwhile
// is passed over); an offline retry does not count as a time.
//
// A pass that ended with a retry asks for another after a back-off on the clock: 2 s, doubling up
// to 5 min while passes keep ending that way; a pass without a retry resets it.
//
// Records belong to the account that made them: a pass first drops the records of any other
// account than the one signed in now, and never replays a record under another account's
// sign-in, also when the account changes during the pass (with nobody signed in, owned records
// wait).
class OutboxReplayService {
public:
    static constexpr int kMaxAttempts = OutboxOp::kMaxAttempts;

    static constexpr std::chrono::milliseconds kFirstBackoff{2000};
    static constexpr std::chrono::milliseconds kMaxBackoff{5 * 60 * 1000};

    OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner);
    OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner, Clock& clock);
    ~OutboxReplayService();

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
    // The wait before the next re-drain after a retry, when one is scheduled.
    std::optional<std::chrono::milliseconds> scheduledRetry() const;

private:
    enum class Outcome { Settled, Retry, Offline };
    QCoro::Task<bool> pass();
    QCoro::Task<Outcome> process(OutboxOp op);
    void scheduleRetry();

    OutboxQueue& queue_;
    const AccountOwner& owner_;
    std::map<QString, std::shared_ptr<OutboxReplayHandler>> handlers_;
    Clock& clock_;
    bool draining_ = false;
    bool drainAsked_ = false;
    std::chrono::milliseconds nextBackoff_ = kFirstBackoff;
    std::optional<std::chrono::milliseconds> scheduledBackoff_;
    std::unique_ptr<ClockTimer> retryTimer_;
};

}  // namespace zorva
