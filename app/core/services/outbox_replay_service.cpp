/*
 * Replays stored outbox records through their features' handlers and writes each outcome back to
 * the queue. enqueue(), the retry timer and outside callers all enter through drain(), which
 * repeats pass() while new requests come in. pass() picks the records that may go out now, and
 * process() sends one and settles it. The result travels back up as a flag that decides whether
 * drain() schedules another try or resets the back-off.
 */
#include "app/core/services/outbox_replay_service.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <QDebug>

#include <algorithm>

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

OutboxReplayService::OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner)
    : OutboxReplayService(queue, owner, Clock::system())
{
}

OutboxReplayService::OutboxReplayService(OutboxQueue& queue, const AccountOwner& owner, Clock& clock)
    : queue_(queue), owner_(owner), clock_(clock)
{
}

// Defined here because destroying the unique_ptr needs the full ClockTimer type, which the header
// only declares.
OutboxReplayService::~OutboxReplayService() = default;

void OutboxReplayService::registerHandler(std::shared_ptr<OutboxReplayHandler> handler)
{
    // Read first, while the pointer still holds the handler that is moved on the next line.
    const QString feature = handler->feature();
    handlers_[feature] = std::move(handler);
}

QCoro::Task<> OutboxReplayService::enqueue(OutboxOp op)
{
    co_await queue_.enqueue(std::move(op));
    startDetached(drain(), QStringLiteral("[outbox]"));
}

std::optional<std::chrono::milliseconds> OutboxReplayService::scheduledRetry() const
{
    if (!retryTimer_ || !retryTimer_->isActive())
        return std::nullopt;
    return scheduledBackoff_;
}

QCoro::Task<> OutboxReplayService::drain()
{
    if (draining_) {
        drainAsked_ = true;
        co_return;
    }
    // Reset by the destructor even when the queue throws, so a failed pass does not block later
    // drains.
    DrainingFlag flag(draining_);
    bool retried = false;
    do {
        // Cleared before the pass, so a request made while it awaits is seen by the loop
        // condition. The last pass alone decides about the retry.
        drainAsked_ = false;
        retried = co_await pass();
    } while (drainAsked_);

    if (retried) {
        scheduleRetry();
    } else {
        nextBackoff_ = kFirstBackoff;
        retryTimer_.reset();
        scheduledBackoff_.reset();
    }
}

void OutboxReplayService::scheduleRetry()
{
    const std::chrono::milliseconds wait = nextBackoff_;
    // Successive waits are 2, 4, 8 and so on to 256 s; the next doubling, 512 s, is cut to 300 s.
    nextBackoff_ = std::min(nextBackoff_ * 2, kMaxBackoff);
    scheduledBackoff_ = wait;
    retryTimer_ = clock_.startTimer(wait, false, [this] {
        scheduledBackoff_.reset();
        startDetached(drain(), QStringLiteral("[outbox]"));
    });
}

QCoro::Task<bool> OutboxReplayService::pass()
{
    const std::optional<QString> account = co_await owner_.signedInAccount();
    // With nobody signed in there is no account to compare with, so nothing is dropped.
    if (account) {
        const int dropped = co_await queue_.dropRecordsNotOwnedBy(*account);
        if (dropped > 0)
            qCDebug(lcOutbox).noquote() << "[outbox] dropped" << dropped << "unsent records of another account";
    }

    bool retried = false;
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
        // A record without an owner is replayed whoever is signed in. For an owned one the account
        // is asked again here, as it may have changed since the pass began; an empty answer never
        // equals an owner, so the record waits.
        if (op->ownerId) {
            const std::optional<QString> signedIn = co_await owner_.signedInAccount();
            if (op->ownerId != signedIn)
                continue;
        }
        const Outcome outcome = co_await process(std::move(*op));
        // The records not yet reached keep their state, and true makes drain() schedule the
        // back-off.
        if (outcome == Outcome::Offline)
            co_return true;
        retried = retried || outcome == Outcome::Retry;
    }
    co_return retried;
}

QCoro::Task<OutboxReplayService::Outcome> OutboxReplayService::process(OutboxOp op)
{
    // Checked before sending: the failure that brings the count to the limit still puts the record
    // back as pending, and the next pass marks it dead here.
    if (op.attempts >= kMaxAttempts) {
        co_await queue_.markDead(op.opId, QStringLiteral("max attempts reached"));
        co_return Outcome::Settled;
    }
    const auto found = handlers_.find(op.feature);
    if (found == handlers_.end()) {
        co_await queue_.markDead(op.opId, QStringLiteral("no handler for ") + op.feature);
        co_return Outcome::Settled;
    }
    // This copy keeps the handler alive across the awaits below, even if clearHandlers() or a new
    // registration drops it from the map.
    const std::shared_ptr<OutboxReplayHandler> handler = found->second;

    co_await queue_.markInflight(op.opId);
    OutboxReplayResult result;
    // C++ forbids co_await inside a catch block, so the error text is carried out and the queue
    // updated afterwards.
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
        co_return Outcome::Retry;
    }

    if (std::holds_alternative<OutboxReplaySuccess>(result)) {
        co_await queue_.remove(op.opId);
    } else if (const auto* retry = std::get_if<OutboxReplayRetry>(&result)) {
        // From 3 attempts, a refused replay stores 4 and an offline one stores 3 again.
        const int attempts = retry->offline ? op.attempts : op.attempts + 1;
        co_await queue_.markPending(op.opId, attempts, retry->reason);
        co_return retry->offline ? Outcome::Offline : Outcome::Retry;
    } else if (const auto* conflict = std::get_if<OutboxReplayConflict>(&result)) {
        co_await queue_.markConflict(op.opId, conflict->serverData);
    } else if (const auto* dead = std::get_if<OutboxReplayDead>(&result)) {
        co_await queue_.markDead(op.opId, dead->reason);
    }
    co_return Outcome::Settled;
}

}  // namespace zorva
