#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zorva {

// The user's mailbox on the service's mail domain.
struct MailAccountEntity {
    QString address;
    // What an outside mail program needs; kept as the server sent it.
    std::optional<QJsonObject> clientSettings;

    // "address", "localpart", "domain" and "status" are required texts; throws JsonDecodeError.
    static MailAccountEntity fromJson(const QJsonValue& json);
    bool operator==(const MailAccountEntity&) const = default;
};

}  // namespace zorva
