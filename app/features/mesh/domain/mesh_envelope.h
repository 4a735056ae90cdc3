#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// One message carried peer to peer inside a sealed data frame. A chat text has type "text"; call
// control has "call_invite", "call_accept", "call_reject", "call_end" and "call_keepalive", each with
// an integer "call_id" in `extra`. Unknown types and versions are delivered as they are.
struct Envelope {
    int v = 1;
    QString type;
    QString convId;
    QString clientId;
    QString text;
    Instant sentAt;
    std::optional<QJsonObject> extra;

    bool operator==(const Envelope&) const = default;

    // {"v", "type", "convId", "clientId", "text", "sentAt" (UTC, milliseconds, "Z"), "extra" only when
    // present}; on the wire as compact JSON in UTF-8.
    OrderedJson toJson() const;

    // Reads what a peer sent. "v" must be an integer and the other five members strings, else
    // MeshFormatError "Envelope: missing or wrong-typed field"; a "sentAt" that is no ISO-8601 time
    // throws MeshFormatError "Envelope: invalid sentAt timestamp". An "extra" that is not an object is
    // dropped.
    static Envelope fromJson(const QJsonObject& json);

    static Envelope chatText(const QString& convId, const QString& clientId, const QString& content,
                             const Instant& sentAt)
    {
        return Envelope{1, QStringLiteral("text"), convId, clientId, content, sentAt, std::nullopt};
    }
};

// A decrypted envelope with the device that sent it.
struct InboundEnvelope {
    PeerId peer;
    Envelope envelope;

    bool operator==(const InboundEnvelope&) const = default;
};

}  // namespace zorva
