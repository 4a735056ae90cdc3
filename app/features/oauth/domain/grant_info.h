#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

class OrderedJson;

// One scope an outside application asks for. Label and description come from the server and are
// shown as they are; the key is carried, never shown.
struct ScopeDescriptor {
    QString key;
    QString label;
    QString description;

    // Throws JsonDecodeError when a member is missing or not text.
    static ScopeDescriptor fromJson(const QJsonValue& json);
    OrderedJson toJson() const;

    bool operator==(const ScopeDescriptor&) const = default;
};

// What the server says about the application asking for consent.
struct GrantInfo {
    QString clientName;
    std::optional<QString> clientLogo;
    QList<ScopeDescriptor> scopes;  // server order
    // The server approves this application for this user without asking.
    bool remembered = false;

    // Strict: "client_name", "scopes" and "remembered" are required with their types.
    static GrantInfo fromJson(const QJsonValue& json);
    OrderedJson toJson() const;

    bool operator==(const GrantInfo&) const = default;
};

// The server's answer to an approval: where the browser goes next.
struct OAuthApproveResult {
    QString redirectUri;

    bool operator==(const OAuthApproveResult&) const = default;
};

}  // namespace zorva
