/*
 * Keeps owed writes as text records under their opId and moves them between states. The mark
 * methods share one load, modify and store step, and a record that cannot be read or decoded is
 * logged and treated as absent but left in the box. Lists are built from the box afresh, with
 * nothing cached here. onBoot() belongs at start, before a replay marks records Inflight, since it
 * takes that state as a leftover.
 */
#include "app/core/storage/outbox_queue.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/box/box_watch.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"

#include <QDebug>

#include <algorithm>

namespace zorva {

OutboxQueue::OutboxQueue(BoxStore& boxes, const AccountOwner& owner, Clock& clock)
    : boxes_(boxes), owner_(owner), clock_(clock)
{
}

Box& OutboxQueue::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

std::optional<OutboxOp> OutboxQueue::load(const QString& opId) const
{
    const Box& records = box();
    std::optional<QString> text;
    try {
        text = records.getText(opId);
    } catch (const BoxError& caught) {
        logHandled(lcOutbox, QStringLiteral("[outbox] record unreadable"), caught);
        return std::nullopt;  // a damaged value is an undecodable record
    }
    if (!text)
        return std::nullopt;
    try {
        return OutboxOp::fromStoredText(text->toUtf8());
    } catch (const JsonDecodeError& caught) {
        logHandled(lcOutbox, QStringLiteral("[outbox] record does not decode"), caught);
        return std::nullopt;
    }
}

void OutboxQueue::store(const OutboxOp& op) { box().putText(op.opId, QString::fromUtf8(op.toStoredText())); }

// A missing record is left missing, so a mark that comes after remove() does not bring the write
// back. There is no co_await between load and store, so on one thread no other change slips in
// between.
void OutboxQueue::change(const QString& opId, const std::function<void(OutboxOp&)>& apply)
{
    std::optional<OutboxOp> op = load(opId);
    if (!op)
        return;
    apply(*op);
    store(*op);
}

QCoro::Task<> OutboxQueue::enqueue(OutboxOp op)
{
    // The record reaches the box after this await, so a caller that needs it stored must await
    // enqueue(). An ownerId already set is kept.
    if (!op.ownerId)
        op.ownerId = co_await owner_.signedInAccount();
    store(op);
}

QList<OutboxOp> OutboxQueue::records() const
{
    QList<OutboxOp> out;
    for (const QString& key : box().keys()) {
        if (std::optional<OutboxOp> op = load(key))
            out.append(std::move(*op));
    }
    // Oldest first. The sort is stable, so records with equal createdAt keep the order of keys().
    std::stable_sort(out.begin(), out.end(),
                     [](const OutboxOp& a, const OutboxOp& b) { return a.createdAt.isBefore(b.createdAt); });
    return out;
}

QCoro::Task<QList<OutboxOp>> OutboxQueue::pending()
{
    QList<OutboxOp> out = records();
    co_return out;
}

// The listener is called once before this returns. The watcher reads through this queue, so the
// queue must outlive it; destroying the returned object ends the calls.
std::unique_ptr<QObject> OutboxQueue::watch(std::function<void(const QList<OutboxOp>& records)> listener)
{
    return std::make_unique<BoxWatch<OutboxOp>>(
        box(), [this] { return records(); }, std::move(listener));
}

QCoro::Task<std::optional<OutboxOp>> OutboxQueue::find(QString opId)
{
    std::optional<OutboxOp> op = load(opId);
    co_return op;
}

QCoro::Task<> OutboxQueue::remove(QString opId)
{
    box().remove(opId);
    co_return;
}

QCoro::Task<> OutboxQueue::markInflight(QString opId)
{
    const Instant now = clock_.now().toLocal();
    change(opId, [&now](OutboxOp& op) {
        op.status = OutboxOpStatus::Inflight;
        op.lastAttemptAt = now;
    });
    co_return;
}

QCoro::Task<> OutboxQueue::markPending(QString opId, int attempts, std::optional<QString> lastError)
{
    // lastError is replaced even by none, which clears the old one. attempts is stored as given
    // and clamped when the record is read.
    change(opId, [&](OutboxOp& op) {
        op.status = OutboxOpStatus::Pending;
        op.attempts = attempts;
        op.lastError = lastError;
    });
    co_return;
}

QCoro::Task<> OutboxQueue::markConflict(QString opId, QJsonObject serverData)
{
    change(opId, [&](OutboxOp& op) {
        op.status = OutboxOpStatus::FailedConflict;
        op.serverData = serverData;
    });
    co_return;
}

QCoro::Task<> OutboxQueue::markDead(QString opId, QString lastError)
{
    change(opId, [&](OutboxOp& op) {
        op.status = OutboxOpStatus::FailedDead;
        op.lastError = lastError;
    });
    co_return;
}

QCoro::Task<> OutboxQueue::onBoot()
{
    const QStringList keys = box().keys();
    for (const QString& key : keys) {
        std::optional<OutboxOp> op = load(key);
        if (!op || op->status != OutboxOpStatus::Inflight)
            continue;
        // Still Inflight at start means that no outcome was recorded, so the try is counted: 3
        // becomes 4, and 9 stays 9.
        op->status = OutboxOpStatus::Pending;
        op->attempts = std::min(op->attempts + 1, OutboxOp::kMaxAttempts);
        store(*op);
    }
    co_return;
}

QCoro::Task<int> OutboxQueue::dropRecordsNotOwnedBy(QString account)
{
    int dropped = 0;
    for (const QString& key : box().keys()) {
        const std::optional<OutboxOp> op = load(key);
        // A record without an owner, or one that does not decode, stays. With account bob, a
        // record of alice goes.
        if (op && op->ownerId && *op->ownerId != account) {
            box().remove(key);
            ++dropped;
        }
    }
    co_return dropped;
}

}  // namespace zorva
