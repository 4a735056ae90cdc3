#pragma once

#include "app/core/storage/outbox_op.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace zorva {

class AccountOwner;
class Box;
class BoxStore;
class Clock;

// The queue of offline writes over the open text box "outbox_v1" (opened at start-up). It keeps
// no state of its own; the box is the only copy. Records that do not decode are left alone by
// every operation except remove(). A mark on a missing or undecodable record changes nothing.
// Failures of the box store reach the caller. UI thread only.
class OutboxQueue {
public:
    static constexpr const char* kBoxName = "outbox_v1";

    OutboxQueue(BoxStore& boxes, const AccountOwner& owner, Clock& clock);

    // Stores the record under its opId, replacing a record with the same id. A record without an
    // owner is given the account signed in now.
    QCoro::Task<> enqueue(OutboxOp op);
    // Every record that decodes, whatever its status, oldest createdAt first.
    QCoro::Task<QList<OutboxOp>> pending();
    // Every record now, as pending() lists them, then again after the queue changes, until the
    // answered object is destroyed; changes made in one pass of the event loop arrive as one list.
    std::unique_ptr<QObject> watch(std::function<void(const QList<OutboxOp>& records)> listener);
    // The record stored under the id, or none when it is missing or does not decode.
    QCoro::Task<std::optional<OutboxOp>> find(QString opId);
    QCoro::Task<> remove(QString opId);
    QCoro::Task<> markInflight(QString opId);
    QCoro::Task<> markPending(QString opId, int attempts, std::optional<QString> lastError);
    QCoro::Task<> markConflict(QString opId, QJsonObject serverData);
    QCoro::Task<> markDead(QString opId, QString lastError);
    // After a restart: records left in flight go back to pending, their interrupted replay counted
    // as an attempt, so that a record whose replay kills the process runs out of attempts.
    QCoro::Task<> onBoot();
    // Removes every record that another account made (records without an owner stay); answers how
    // many went.
    QCoro::Task<int> dropRecordsNotOwnedBy(QString account);

private:
    Box& box() const;
    QList<OutboxOp> records() const;
    std::optional<OutboxOp> load(const QString& opId) const;
    void store(const OutboxOp& op);
    void change(const QString& opId, const std::function<void(OutboxOp&)>& apply);

    BoxStore& boxes_;
    const AccountOwner& owner_;
    Clock& clock_;
};

}  // namespace zorva
