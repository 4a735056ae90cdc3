#pragma once

#include "app/features/mesh/domain/mesh_frame.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zorva {

// This device as a transport announces it: its static public key and its service name
// ("zorva-mesh-" followed by the signed-in user's id).
struct DeviceInfo {
    PeerId peer;
    QString serviceName;
};

// One received voice datagram, as the link delivered it.
struct InboundDatagram {
    PeerId peer;
    QByteArray bytes;
};

struct PeerDiscovered {
    PeerId peer;
};

struct PeerLost {
    PeerId peer;
};

// A radio or network link to other devices. It carries encoded frames and voice datagrams, decodes
// every received frame (Frame::decode) and signals it with the sending device as peer, in the order
// received. Signals are the broadcast streams: a listener sees what arrives after it connected.
class MeshTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether this link can reach any peer at all; a stand-in that never finds one answers no.
    virtual bool reachesPeers() const { return true; }
    // Completes once the transport runs for this device.
    virtual QCoro::Task<> start(DeviceInfo self) = 0;
    // Completes once one encoded frame was handed over for delivery; throws when it cannot be.
    virtual QCoro::Task<> send(PeerId peer, QByteArray frame) = 0;
    // Best effort: a datagram may be lost without an error.
    virtual QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) = 0;
    // Completes once the transport stopped.
    virtual QCoro::Task<> dispose() = 0;

signals:
    void inbound(const zorva::InboundFrame& frame);
    void inboundDatagram(const zorva::InboundDatagram& datagram);
    void discovered(const zorva::PeerDiscovered& peer);
    void lost(const zorva::PeerLost& peer);
};

// The desktop has no peer-to-peer link: every call completes at once doing nothing, and no signal
// ever fires.
class MeshTransportDesktopStub final : public MeshTransport {
    Q_OBJECT
public:
    using MeshTransport::MeshTransport;

    bool reachesPeers() const override { return false; }
    QCoro::Task<> start(DeviceInfo) override { co_return; }
    QCoro::Task<> send(PeerId, QByteArray) override { co_return; }
    QCoro::Task<> sendDatagram(PeerId, QByteArray) override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
};

}  // namespace zorva
