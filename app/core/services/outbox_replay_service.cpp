#include "app/core/services/outbox_replay_service.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"

#include <QDebug>

namespace zorva {

namespace {

// Clears the draining flag however the pass ends.
class DrainingFlag {
public:
    explicit DrainingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~DrainingFlag() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

OutboxReplayService::OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner) : queue_(queue), owner_(owner)
{
}

void OutboxReplayService::registerHandler(std::shared_ptr<OutboxReplayHandler> handler)
{
    const QString feature = handler->feature();
    handlers_[feature] = std::move(handler);
}

QCoro::Task<> OutboxReplayService::enqueue(OutboxOp op)
{
    co_await queue_.enqueue(std::move(op));
    startDetached(drain(), QStringLiteral("[outbox]"));
}

QCoro::Task<> OutboxReplayService::drain()
{
    if (draining_)
        co_return;
    DrainingFlag flag(draining_);

    const std::optional<QString> account = co_await owner_.signedInAccount();
    if (account) {
        const int dropped = co_await queue_.dropRecordsNotOwnedBy(*account);
        if (dropped > 0)
            qCDebug(lcOutbox).noquote() << "[outbox] dropped" << dropped << "unsent records of another account";
    }

    const QList<OutboxOp> records = co_await queue_.pending();
    for (const OutboxOp& listed : records) {
        if (listed.status != OutboxOpStatus::Pending)
            continue;
        // The list is a snapshot taken before earlier replays awaited the server: meanwhile a
        // feature may have removed the record or replaced it (a merged update under the same id),
        // and another account may have signed in. Replay what is stored now, for its own account.
        std::optional<OutboxOp> op = co_await queue_.find(listed.opId);
        if (!op || op->status != OutboxOpStatus::Pending)
            continue;
        if (op->ownerId) {
            const std::optional<QString> signedIn = co_await owner_.signedInAccount();
            if (op->ownerId != signedIn)
                continue;
        }
        co_await process(std::move(*op));
    }
}

QCoro::Task<> OutboxReplayService::process(OutboxOp op)
{
    if (op.attempts >= kMaxAttempts) {
        co_await queue_.markDead(op.opId, QStringLiteral("max attempts reached"));
        co_return;
    }
    const auto found = handlers_.find(op.feature);
    if (found == handlers_.end()) {
        co_await queue_.markDead(op.opId, QStringLiteral("no handler for ") + op.feature);
        co_return;
    }
    const std::shared_ptr<OutboxReplayHandler> handler = found->second;

    co_await queue_.markInflight(op.opId);
    OutboxReplayResult result;
    std::optional<QString> thrown;
    try {
        result = co_await handler->replay(op);
    } catch (const std::exception& error) {
        thrown = QString::fromUtf8(error.what());
    } catch (...) {
        thrown = QStringLiteral("unknown error");
    }
    if (thrown) {
        qCWarning(lcOutbox).noquote() << "[outbox] handler threw for " + op.opId + ": " + *thrown;
        co_await queue_.markPending(op.opId, op.attempts + 1, thrown);
        co_return;
    }

    if (std::holds_alternative<OutboxReplaySuccess>(result)) {
        co_await queue_.remove(op.opId);
    } else if (const auto* retry = std::get_if<OutboxReplayRetry>(&result)) {
        co_await queue_.markPending(op.opId, op.attempts + 1, retry->reason);
    } else if (const auto* conflict = std::get_if<OutboxReplayConflict>(&result)) {
        co_await queue_.markConflict(op.opId, conflict->serverData);
    } else if (const auto* dead = std::get_if<OutboxReplayDead>(&result)) {
        co_await queue_.markDead(op.opId, dead->reason);
    }
}

}  // namespace zorva
