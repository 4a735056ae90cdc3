#pragma once

#include "app/core/utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zorva {

// A notification another application posted, as the native listener reports it.
struct CapturedNotification {
    QString packageName;
    QString key;
    QDateTime postedAt;  // local time
    QString title;
    QString body;
    std::optional<QString> conversationTitle;
    bool canReply = false;

    // From the listener's map: absent keys take their defaults (empty texts, the epoch, no reply);
    // a value of another kind under a known key, or a time out of range, throws JsonDecodeError.
    static CapturedNotification fromMap(const QVariantMap& map);

    // "CapturedNotification(packageName: …, postedAt: 2024-05-01 09:30:00.000, …, canReply: false)"
    QString toString() const;
    // The record with the local time in ISO-8601 without zone and a null conversation title.
    QJsonObject toJson() const;
    // What the assistant is given: key, app, title, body, conversation (only when known),
    // posted_at (UTC, ending in "Z") and can_reply, in that order.
    OrderedJson toToolJson() const;

    bool operator==(const CapturedNotification& other) const;
};

size_t qHash(const CapturedNotification& n, size_t seed = 0);

}  // namespace zorva
