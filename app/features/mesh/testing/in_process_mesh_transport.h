#pragma once

#include "app/features/mesh/domain/mesh_frame.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <functional>

namespace zorva::testing {

// One end of an in-process link between two mesh devices. What one end sends reaches the other
// asynchronously (from the event loop), in order, decoded like a real transport does: an encoded
// frame goes through Frame::decode and arrives as an InboundFrame from the frame's sender. Hooks
// let a test drop, hold, change or refuse a frame on its way. UI thread only.
class InProcessMeshTransport final : public MeshTransport {
    Q_OBJECT
public:
    enum class Fate { deliver, drop, hold };
    // Sees every frame this end sends (decoded) and decides what happens to it; may change `encoded`.
    using Filter = std::function<Fate(const Frame& frame, QByteArray& encoded)>;

    using MeshTransport::MeshTransport;

    // Joins two ends: each delivers to the other.
    static void link(InProcessMeshTransport& a, InProcessMeshTransport& b);

    QCoro::Task<> start(DeviceInfo self) override;
    QCoro::Task<> send(PeerId peer, QByteArray frame) override;
    QCoro::Task<> sendDatagram(PeerId peer, QByteArray datagram) override;
    QCoro::Task<> dispose() override;

    void setFilter(Filter filter) { filter_ = std::move(filter); }
    // The next `count` sends throw instead of handing the frame over.
    void failNextSends(int count) { failures_ = count; }
    // Delivers the held frames, in the order they were sent.
    void releaseHeld();
    // Delivers raw bytes at this end as if the link had received them (from anyone).
    void receive(const QByteArray& encoded);
    // Announces a device within reach at this end.
    void discover(const PeerId& peer);

    // Every frame this end handed over (before any filter), in order.
    const QList<Frame>& sent() const { return sent_; }
    QList<Frame> sentOfType(FrameType type) const;
    const DeviceInfo& device() const { return self_; }
    bool isStarted() const { return started_; }
    bool isDisposed() const { return disposed_; }

private:
    void deliver(const QByteArray& encoded);

    QPointer<InProcessMeshTransport> partner_;
    Filter filter_;
    int failures_ = 0;
    QList<QByteArray> held_;
    QList<Frame> sent_;
    DeviceInfo self_;
    bool started_ = false;
    bool disposed_ = false;
};

}  // namespace zorva::testing
