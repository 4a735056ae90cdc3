#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

enum class OutboxOpKind { Create, Update, Delete };
enum class OutboxOpStatus { Pending, Inflight, FailedConflict, FailedDead };

// One server write owed by an offline-first feature, kept in the box "outbox_v1" under its
// `opId` until the replay engine has delivered it or given it up.
//
// The stored text is the compact JSON object with the keys, in this order: "opId", "feature",
// "op", "entityId", "payload", "expectedUpdatedAt", "attempts", "status", "createdAt",
// "lastAttemptAt", "lastError", "serverData", then "ownerId" (the account that made the write)
// only when there is one. Absent optional values of the twelve are written as null. Instants are ISO-8601 with
// milliseconds (and microseconds when not zero), "Z" for UTC, no zone for local time.
struct OutboxOp {
    QString opId;
    QString feature;
    OutboxOpKind op = OutboxOpKind::Create;
    QString entityId;
    std::optional<QJsonObject> payload;
    std::optional<Instant> expectedUpdatedAt;
    // Replays so far; a stored count outside 0..kMaxAttempts reads as the nearest bound.
    static constexpr int kMaxAttempts = 9;
    int attempts = 0;
    OutboxOpStatus status = OutboxOpStatus::Pending;
    Instant createdAt;
    std::optional<Instant> lastAttemptAt;
    std::optional<QString> lastError;
    std::optional<QJsonObject> serverData;
    // The account whose sign-in made the write; none for records of earlier versions.
    std::optional<QString> ownerId;

    bool operator==(const OutboxOp&) const = default;

    QByteArray toStoredText() const;
    // Throws JsonDecodeError for a text that is not a well-formed record.
    static OutboxOp fromStoredText(const QByteArray& text);

    QString debugText() const;
};

QString outboxOpKindName(OutboxOpKind kind);
QString outboxOpStatusName(OutboxOpStatus status);

}  // namespace zorva
