/*
 * Replays one queued calendar change against the server and translates the outcome into the result
 * the replay engine acts on. The remote call runs inside a try block that only records what
 * happened; the local store is touched afterwards. A conflict goes to markConflict, a successful
 * creation or change goes to settle, and other failures leave the stored event as it was.
 */
#include "app/features/calendar/data/calendar_outbox_replay_handler.h"

#include "app/core/api/api_exception.h"
#include "app/core/storage/outbox_queue.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_repository_impl.h"

namespace zorva {

namespace {

OutboxReplayResult resultOf(const ApiException& error)
{
    // The 0 only fills the reason text ("HTTP 0: ..."), because an error without a status returns
    // before the comparisons below.
    const int status = error.statusCode().value_or(0);
    const QString reason = QStringLiteral("HTTP %1: %2").arg(status).arg(error.message());
    // Without an answer the server was not reached: the engine does not count that attempt.
    if (!error.statusCode())
        return OutboxReplayRetry{reason, true};
    // Worked through: 503 stops at the second test and 429 at the last, so both are retried; 422
    // passes all four and is given up. A 409 arriving here is given up too, as only update turns
    // it into a conflict of its own.
    if (status < 400 || status >= 500 || status == 408 || status == 429)
        return OutboxReplayRetry{reason};
    return OutboxReplayDead{reason};
}

}  // namespace

CalendarOutboxReplayHandler::CalendarOutboxReplayHandler(CalendarRemoteDataSource& remote,
                                                         CalendarLocalDataSource& local, OutboxQueue& queue)
    : remote_(remote), local_(local), queue_(queue)
{
}

QString CalendarOutboxReplayHandler::feature() const { return QString::fromLatin1(CalendarRepositoryImpl::kFeature); }

QCoro::Task<OutboxReplayResult> CalendarOutboxReplayHandler::replay(OutboxOp op)
{
    // These carry the outcome out of the try block, so an exception from markConflict or settle
    // leaves through the task instead of being recorded as a retry of a request the server already
    // answered.
    std::optional<OutboxReplayResult> failed;
    std::optional<QJsonObject> conflict;
    QJsonObject answer;
    try {
        // A record without a payload is sent as an empty object; a deletion uses only the id.
        const QJsonObject payload = op.payload.value_or(QJsonObject());
        switch (op.op) {
        case OutboxOpKind::Create: answer = co_await remote_.create(payload, op.entityId); break;
        case OutboxOpKind::Update: answer = co_await remote_.update(op.entityId, payload, op.expectedUpdatedAt); break;
        case OutboxOpKind::Delete: co_await remote_.remove(op.entityId); break;
        }
    } catch (const CalendarConflictException& error) {
        conflict = error.currentEvent;
    } catch (const ApiException& error) {
        failed = resultOf(error);
    } catch (const std::exception& error) {
        failed = OutboxReplayRetry{QString::fromUtf8(error.what())};
    }
    if (conflict) {
        markConflict(op.entityId, *conflict);
        co_return OutboxReplayConflict{*conflict};
    }
    if (failed)
        co_return *failed;
    // A deletion returns no object, so there is no server version to store.
    if (op.op != OutboxOpKind::Delete)
        co_await settle(op, answer);
    co_return OutboxReplaySuccess{};
}

QCoro::Task<> CalendarOutboxReplayHandler::settle(OutboxOp op, QJsonObject answer)
{
    const std::optional<CalendarEventEntity> stored = local_.getById(op.entityId);
    // An event that is gone or no longer pending has nothing to settle and must not be written
    // back.
    if (!stored || !stored->localPending)
        co_return;
    const QJsonValue stamp = answer.value(QStringLiteral("updatedAt"));
    const std::optional<Instant> serverTime = stamp.isString() ? Instant::parse(stamp.toString()) : std::nullopt;
    // Without a readable "updatedAt" the event keeps its own time, and no waiting record is
    // re-stamped.
    const Instant updatedAt = serverTime.value_or(stored->updatedAt);

    // What else of this event still waits to be sent keeps the event pending, so that a refresh
    // cannot put the server's older copy over it.
    bool stillWaiting = false;
    const QList<OutboxOp> records = co_await queue_.pending();
    for (OutboxOp other : records) {
        // The record just sent is skipped by its opId; were it still listed, it would keep its own
        // event pending.
        if (other.entityId != op.entityId || other.opId == op.opId)
            continue;
        if (other.status != OutboxOpStatus::Pending && other.status != OutboxOpStatus::Inflight)
            continue;
        stillWaiting = true;
        // Example: the stored version is 10:00, a waiting change expects 10:00 and the server
        // answers 10:05; that change now expects 10:05, or it would be refused as stale. One
        // already in flight keeps the event pending but is not rewritten.
        if (other.op == OutboxOpKind::Update && other.status == OutboxOpStatus::Pending && serverTime
            && other.expectedUpdatedAt && other.expectedUpdatedAt->isAtSameMomentAs(stored->updatedAt)) {
            other.expectedUpdatedAt = *serverTime;
            co_await queue_.enqueue(std::move(other));
        }
    }
    // Read again: the event may have changed while the queue was read.
    const std::optional<CalendarEventEntity> now = local_.getById(op.entityId);
    if (!now)
        co_return;
    // Built from the second read, so other fields edited during the wait survive.
    local_.upsert(now->copyWith({.updatedAt = updatedAt, .localPending = stillWaiting}));
}

void CalendarOutboxReplayHandler::markConflict(const QString& eventId, const QJsonObject& currentEvent)
{
    const std::optional<CalendarEventEntity> stored = local_.getById(eventId);
    if (stored)
        local_.upsert(stored->copyWith({.conflictedWith = std::optional<QJsonObject>(currentEvent)}));
}

}  // namespace zorva
