#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zorva {

// The own device as the mesh announces it.
struct DeviceInfo {
    QString deviceKey;
    QString displayName;
};

// A radio or network link to nearby peers that carries mesh frames and datagrams. Each stream
// calls its listener for every item and `onDone` once no more will come.
class MeshTransport {
public:
    virtual ~MeshTransport() = default;
    // Whether this link can reach any peer at all; a stand-in that never finds one answers no.
    virtual bool reachesPeers() const { return true; }
    virtual void start(const DeviceInfo& self) = 0;
    virtual void send(const QString& peer, const QByteArray& bytes) = 0;
    virtual void sendDatagram(const QString& peer, const QByteArray& bytes) = 0;
    virtual void dispose() = 0;

    using BytesListener = std::function<void(const QString& peer, const QByteArray& bytes)>;
    using PeerListener = std::function<void(const QString& peer)>;
    virtual void listenInbound(BytesListener onFrame, std::function<void()> onDone) = 0;
    virtual void listenInboundDatagrams(BytesListener onDatagram, std::function<void()> onDone) = 0;
    virtual void listenDiscoveries(PeerListener onPeer, std::function<void()> onDone) = 0;
    virtual void listenLosses(PeerListener onPeer, std::function<void()> onDone) = 0;
};

}  // namespace zorva
