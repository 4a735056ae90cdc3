/*
 * Joins two transports in one process so that what one sends comes out of the other as a signal. A
 * frame passes the failure counter, is decoded and recorded, then the filter has it delivered,
 * held or dropped. Delivery posts a queued call to the partner, which decodes the bytes again and
 * emits them. Datagrams skip the counter, the record and the filter.
 */
#include "app/features/mesh/testing/in_process_mesh_transport.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <QDebug>
#include <QMetaObject>

namespace zorva::testing {

void InProcessMeshTransport::link(InProcessMeshTransport& a, InProcessMeshTransport& b)
{
    a.partner_ = &b;
    b.partner_ = &a;
}

QCoro::Task<> InProcessMeshTransport::start(DeviceInfo self)
{
    self_ = std::move(self);
    started_ = true;
    disposed_ = false;
    co_return;
}

QCoro::Task<> InProcessMeshTransport::send(PeerId, QByteArray frame)
{
    // Comes before the link check and the record, so a refused frame is missing from sent_ and
    // uses up one count even with no partner.
    if (failures_ > 0) {
        --failures_;
        throw MeshError("in-process link refused the frame");
    }
    if (!partner_)
        throw MeshError("in-process link has no other end");
    // Bytes that do not decode throw here at the sender, before they are recorded. The filter may
    // change the bytes afterwards, while sent_ keeps what was decoded first.
    const Frame decoded = Frame::decode(frame);
    sent_.append(decoded);
    const Fate fate = filter_ ? filter_(decoded, frame) : Fate::deliver;
    if (fate == Fate::hold)
        held_.append(frame);
    else if (fate == Fate::deliver)
        partner_->deliver(frame);
    co_return;
}

QCoro::Task<> InProcessMeshTransport::sendDatagram(PeerId, QByteArray datagram)
{
    if (partner_) {
        QMetaObject::invokeMethod(
            partner_.data(),
            [to = partner_, from = self_.peer, datagram] {
                // The partner may be disposed or destroyed between posting and running, so both
                // are tested when the call runs.
                if (to && !to->disposed_)
                    emit to->inboundDatagram(InboundDatagram{from, datagram});
            },
            Qt::QueuedConnection);
    }
    co_return;
}

QCoro::Task<> InProcessMeshTransport::dispose()
{
    disposed_ = true;
    started_ = false;
    co_return;
}

void InProcessMeshTransport::releaseHeld()
{
    // The list is emptied before delivery starts, and released frames do not pass the filter
    // again.
    for (const QByteArray& frame : std::exchange(held_, {})) {
        if (partner_)
            partner_->deliver(frame);
    }
}

void InProcessMeshTransport::receive(const QByteArray& encoded) { deliver(encoded); }

void InProcessMeshTransport::discover(const PeerId& peer)
{
    QMetaObject::invokeMethod(
        this, [this, peer] { emit discovered(PeerDiscovered{peer}); }, Qt::QueuedConnection);
}

QList<Frame> InProcessMeshTransport::sentOfType(FrameType type) const
{
    QList<Frame> frames;
    for (const Frame& frame : sent_) {
        if (frame.type == type)
            frames.append(frame);
    }
    return frames;
}

// Queued, so the sender's step finishes first, and in order: posted calls run first in, first out.
void InProcessMeshTransport::deliver(const QByteArray& encoded)
{
    QMetaObject::invokeMethod(
        this,
        [this, encoded] {
            // Tested when the call runs, so frames already queued at dispose are dropped too.
            if (disposed_)
                return;
            try {
                const Frame frame = Frame::decode(encoded);
                emit inbound(InboundFrame{frame.sender, frame.type, frame.payload});
            } catch (const MeshFormatError& error) {
                qWarning().noquote() << "[mesh-link] dropped a frame that does not decode:" << error.what();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zorva::testing
