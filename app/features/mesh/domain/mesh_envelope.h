#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// A mesh device or user key: 32 bytes, written as 64 lower-case hexadecimal digits.
struct PeerId {
    QByteArray bytes;

    QString toHex() const { return QString::fromLatin1(bytes.toHex()); }
    bool operator==(const PeerId&) const = default;
};

// One message carried peer to peer. A chat text has type "text".
struct Envelope {
    int v = 1;
    QString type;
    QString convId;
    QString clientId;
    QString text;
    Instant sentAt;
    std::optional<QJsonObject> extra;

    bool operator==(const Envelope&) const = default;

    // {"v", "type", "convId", "clientId", "text", "sentAt" (UTC), "extra" only when present}.
    OrderedJson toJson() const
    {
        OrderedJson json = OrderedJson::object();
        json.set("v", v).set("type", type).set("convId", convId).set("clientId", clientId).set("text", text);
        json.set("sentAt", sentAt.toUtc().toIsoString());
        if (extra)
            json.set("extra", *extra);
        return json;
    }

    static Envelope chatText(const QString& convId, const QString& clientId, const QString& content,
                             const Instant& sentAt)
    {
        return Envelope{1, QStringLiteral("text"), convId, clientId, content, sentAt, std::nullopt};
    }
};

// A decrypted envelope with the device that sent it.
struct InboundEnvelope {
    Envelope envelope;
    PeerId from;
};

}  // namespace zorva
