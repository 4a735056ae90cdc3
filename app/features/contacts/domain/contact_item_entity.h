#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/contacts/domain/contact_status.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

namespace zorva {

// One row of the offline contacts list: another user, how we stand, and what the row needs to
// act (the direct conversation, the request). Stored in the box "contacts_local" under `userId`
// as the JSON text of toJson().
struct ContactItemEntity {
    QString userId;
    // The empty text when the server gave no name.
    QString name;
    // Without a leading "@".
    std::optional<QString> username;
    std::optional<QString> avatarUrl;
    ContactStatus status = ContactStatus::Accepted;
    // The direct conversation with this user, when one is known.
    std::optional<QString> conversationId;
    // The contact request of incoming and pending rows.
    std::optional<QString> requestId;
    // When the user's own request was sent (pending rows).
    std::optional<Instant> requestSentAt;
    // Set by a local accept that the server has not confirmed yet; while set, a refresh leaves
    // the row alone.
    bool localPending = false;

    bool operator==(const ContactItemEntity&) const = default;

    // Every key, in field order; an absent value as null.
    OrderedJson toJson() const;
    QByteArray toStoredText() const { return toJson().toJson(); }
    // Strict: "userId" and "name" texts, "status" one of the three words, "requestSentAt"
    // ISO-8601 or null, "localPending" a flag or null. Throws JsonDecodeError otherwise (also for
    // a value that is no object).
    static ContactItemEntity fromJson(const QJsonValue& json);
    // As fromJson over a stored text; a text that is not JSON throws JsonDecodeError too.
    static ContactItemEntity fromStoredText(const QString& text);

    // "ContactItemEntity(userId: u1, name: Ann, ..., localPending: false)".
    QString toString() const;

    // The fields a copy may replace; an empty one keeps the value.
    struct Change {
        std::optional<QString> name{};
        std::optional<QString> username{};
        std::optional<QString> avatarUrl{};
        std::optional<ContactStatus> status{};
        std::optional<QString> conversationId{};
        std::optional<QString> requestId{};
        std::optional<Instant> requestSentAt{};
        std::optional<bool> localPending{};
    };
    ContactItemEntity copyWith(const Change& change) const;
};

size_t qHash(const ContactItemEntity& value, size_t seed = 0);

// The list order: status (incoming, accepted, pending), then the lower-cased name by code unit,
// then the user id, so that equal names keep one order.
bool contactListLess(const ContactItemEntity& a, const ContactItemEntity& b);

}  // namespace zorva

Q_DECLARE_METATYPE(zorva::ContactItemEntity)
