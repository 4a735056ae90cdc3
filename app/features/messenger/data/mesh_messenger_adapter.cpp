/*
 * Connects a peer-to-peer transport with the messenger through callbacks. Incoming envelopes are
 * resolved from device to user key to contact, checked, recorded and then emitted as a signal;
 * discoveries take the same lookup but are not recorded. Outgoing envelopes are sent first and
 * recorded afterwards. A lookup callback that is not set counts as one that found nothing.
 */
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_logging.h"

#include <QDebug>
#include <QPointer>

namespace zorva {

Q_LOGGING_CATEGORY(lcMessengerMesh, "zorva.messenger.mesh")

MeshMessengerAdapter::MeshMessengerAdapter(Wiring wiring, QObject* parent) : QObject(parent), wiring_(std::move(wiring))
{
}

void MeshMessengerAdapter::start() { started_ = true; }

// The contact is the other side in both directions; senderId tells who wrote the text. The time is
// written in UTC.
OrderedJson MeshMessengerAdapter::meshRecord(const Envelope& envelope, const QString& contactUserId,
                                             const QString& senderId, const char* direction) const
{
    OrderedJson record = OrderedJson::object();
    record.set("id", envelope.clientId)
        .set("conversationId", envelope.convId)
        .set("contactUserId", contactUserId)
        .set("senderId", senderId)
        .set("content", envelope.text)
        .set("transport", "mesh")
        .set("direction", direction)
        .set("sentAt", envelope.sentAt.toUtc().toIsoString());
    return record;
}

QCoro::Task<> MeshMessengerAdapter::sendEnvelopeToPeer(QString contactUserId, Envelope envelope, PeerId device)
{
    // The adapter can be destroyed while the send is pending. The guard is checked before any
    // member is used again.
    QPointer<MeshMessengerAdapter> self(this);
    // If sending throws, the exception leaves here and no record is made.
    co_await wiring_.sendEnvelope(envelope, device);
    if (!self)
        co_return;
    // Without a known user the envelope has still been sent, but it is not recorded.
    const std::optional<QString> me = wiring_.currentUserId ? wiring_.currentUserId() : std::nullopt;
    if (me && !me->isEmpty() && wiring_.persistMeshRecord)
        wiring_.persistMeshRecord(meshRecord(envelope, contactUserId, *me, "outbound"));
}

void MeshMessengerAdapter::onInboundEnvelope(const InboundEnvelope& in)
{
    if (!started_)
        return;
    const std::optional<PeerId> userPk = wiring_.userPkForDevice ? wiring_.userPkForDevice(in.peer) : std::nullopt;
    if (!userPk) {
        qCDebug(lcMessengerMesh).noquote() << "[mesh-adapter] inbound from unknown devicePk, dropped";
        return;
    }
    const std::optional<QString> contact =
        wiring_.contactUserIdForUserPk ? wiring_.contactUserIdForUserPk(*userPk) : std::nullopt;
    if (!contact) {
        qCDebug(lcMessengerMesh).noquote() << "[mesh-adapter] inbound from unknown userPk, dropped";
        return;
    }
    // Only chat texts become messages, and only from someone who takes part in the conversation
    // the envelope names: a peer must not be able to write into a conversation it is not in.
    if (in.envelope.type != QLatin1String("text")) {
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-adapter] inbound envelope of type" << in.envelope.type << "dropped";
        return;
    }
    // A missing callback or an unknown conversation gives an empty list, so the message is dropped
    // as if from an outsider.
    const QStringList participants =
        wiring_.participantsOf ? wiring_.participantsOf(in.envelope.convId) : QStringList{};
    if (!participants.contains(*contact)) {
        qCDebug(lcMessengerMesh).noquote()
            << "[mesh-adapter] inbound from non-participant" << *contact << "of" << in.envelope.convId << ", dropped";
        return;
    }
    // For an inbound text the contact is also the sender, hence the same id twice. The record is
    // handed over before the signal, so listeners run after that call.
    if (wiring_.persistMeshRecord)
        wiring_.persistMeshRecord(meshRecord(in.envelope, *contact, *contact, "inbound"));
    emit inbound(AdaptedInboundMessage{*contact, in.envelope.convId, in.envelope.text, in.envelope.sentAt});
}

// Keeps no memory of earlier discoveries: a device seen twice is announced twice.
void MeshMessengerAdapter::onDiscovery(const PeerId& device)
{
    if (!started_ || !wiring_.userPkForDevice || !wiring_.contactUserIdForUserPk)
        return;
    const std::optional<PeerId> userPk = wiring_.userPkForDevice(device);
    if (!userPk)
        return;
    const std::optional<QString> contact = wiring_.contactUserIdForUserPk(*userPk);
    if (contact)
        emit peerDiscovered(AdaptedPeerDiscovered{device, *contact});
}

}  // namespace zorva
