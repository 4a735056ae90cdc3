#pragma once

#include "app/core/utils/instant.h"
#include "app/features/mesh/domain/mesh_envelope.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zorva {

struct AdaptedInboundMessage {
    QString senderId;
    QString conversationId;
    QString content;
    Instant sentAt;
    bool operator==(const AdaptedInboundMessage&) const = default;
};

struct AdaptedOutboundMessage {
    QString id;  // "mesh-out-..."
    QString conversationId;
    QString peer;
    QString clientTempId;
    QString content;
    Instant sentAt;
    bool operator==(const AdaptedOutboundMessage&) const = default;
};

struct AdaptedPeerDiscovered {
    PeerId peer;
    QString contactUserId;
    bool operator==(const AdaptedPeerDiscovered&) const = default;
};

// The messenger's side of the peer-to-peer mesh: sends envelopes to devices, turns inbound
// envelopes into messenger items and transport discoveries into contact discoveries, and reports
// texts sent over the mesh. Everything it learns about devices and users comes through the
// callbacks given at construction; on the desktop they resolve nothing, so every inbound envelope
// and every discovery is dropped. UI thread only.
class MeshMessengerAdapter : public QObject {
    Q_OBJECT
public:
    struct Wiring {
        // Completes once the envelope was handed to the transport; throws when sending fails.
        std::function<QCoro::Task<>(Envelope envelope, PeerId toUserPk)> sendEnvelope;
        std::function<std::optional<PeerId>(const PeerId& device)> userPkForDevice;
        std::function<std::optional<QString>(const PeerId& userPk)> contactUserIdForUserPk;
        std::function<std::optional<QString>()> currentUserId;
        // Stores one mesh record; not awaited.
        std::function<void(const OrderedJson& record)> persistMeshRecord;
        // The participants of a cached conversation; empty when it is not cached.
        std::function<QStringList(const QString& conversationId)> participantsOf;
    };

    explicit MeshMessengerAdapter(Wiring wiring, QObject* parent = nullptr);

    // Starts taking inbound envelopes and discoveries; a second call does nothing.
    void start();
    bool isStarted() const { return started_; }

    // Feeds from the mesh messaging service and the transport; ignored until `start`.
    void onInboundEnvelope(const InboundEnvelope& inbound);
    void onDiscovery(const PeerId& device);

    // Sends one envelope to one device of the contact, then records it as outbound.
    QCoro::Task<> sendEnvelopeToPeer(QString contactUserId, Envelope envelope, PeerId device);
    void emitOutbound(const AdaptedOutboundMessage& message) { emit outbound(message); }

signals:
    void inbound(const AdaptedInboundMessage& message);
    void outbound(const AdaptedOutboundMessage& message);
    void peerDiscovered(const AdaptedPeerDiscovered& discovered);

private:
    OrderedJson meshRecord(const Envelope& envelope, const QString& contactUserId, const QString& senderId,
                           const char* direction) const;

    Wiring wiring_;
    bool started_ = false;
};

}  // namespace zorva
