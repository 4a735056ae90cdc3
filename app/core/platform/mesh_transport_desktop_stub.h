/*
 * Offers the mesh interface without a link and keeps no state, so its calls may come in any order.
 * Each listen call drops its item listener and runs onDone before it returns, so a caller must be
 * ready for that.
 */
#pragma once

#include "app/core/platform/mesh_transport.h"

namespace zorva {

// The desktop has no peer-to-peer link: sending does nothing and every stream is done at once.
class MeshTransportDesktopStub final : public MeshTransport {
public:
    bool reachesPeers() const override { return false; }
    void start(const DeviceInfo&) override {}
    void send(const QString&, const QByteArray&) override {}
    void sendDatagram(const QString&, const QByteArray&) override {}
    void dispose() override {}
    void listenInbound(BytesListener, std::function<void()> onDone) override { done(onDone); }
    void listenInboundDatagrams(BytesListener, std::function<void()> onDone) override { done(onDone); }
    void listenDiscoveries(PeerListener, std::function<void()> onDone) override { done(onDone); }
    void listenLosses(PeerListener, std::function<void()> onDone) override { done(onDone); }

private:
    // Calling an empty std::function throws, so an unset onDone is skipped.
    static void done(const std::function<void()>& onDone)
    {
        if (onDone)
            onDone();
    }
};

}  // namespace zorva
