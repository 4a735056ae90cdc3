#include "app/core/media_room/livekit/frame_cryptor_probe.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#pragma pop_macro("signals")

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace zorva {

namespace {

struct ProbeContext {
    std::shared_ptr<FrameCryptor> cryptor;
    FrameCodec codec;
    FrameDirection direction;
    std::function<void(FrameCryptorState)> onState;
    FrameCryptorState last = FrameCryptorState::New;
};

void freeContext(gpointer data) { delete static_cast<ProbeContext*>(data); }

// The sealed (or opened) form of one frame as a new buffer with the old one's timing and flags;
// null when the frame must be dropped.
GstBuffer* transform(ProbeContext& context, GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return nullptr;
    const QByteArray frame(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    const std::optional<QByteArray> result = context.direction == FrameDirection::Encrypt
        ? context.cryptor->encrypt(frame, context.codec)
        : context.cryptor->decrypt(frame, context.codec);
    const FrameCryptorState state = context.cryptor->state();
    if (state != context.last) {
        context.last = state;
        if (context.onState)
            context.onState(state);
    }
    if (!result)
        return nullptr;
    GstBuffer* out = gst_buffer_new_allocate(nullptr, gsize(result->size()), nullptr);
    if (!out)
        return nullptr;
    gst_buffer_fill(out, 0, result->constData(), gsize(result->size()));
    gst_buffer_copy_into(out, buffer,
                         GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META),
                         0, gsize(-1));
    return out;
}

gboolean transformInList(GstBuffer** buffer, guint, gpointer data)
{
    GstBuffer* out = transform(*static_cast<ProbeContext*>(data), *buffer);
    gst_buffer_unref(*buffer);
    *buffer = out;  // null takes the frame out of the list
    return TRUE;
}

GstPadProbeReturn onData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* context = static_cast<ProbeContext*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        gst_buffer_list_foreach(list, transformInList, context);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        if (gst_buffer_list_length(list) == 0)
            return GST_PAD_PROBE_DROP;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    GstBuffer* out = transform(*context, buffer);
    if (!out)
        return GST_PAD_PROBE_DROP;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}

}  // namespace

unsigned long attachFrameCryptor(GstPad* pad, std::shared_ptr<FrameCryptor> cryptor, FrameCodec codec,
                                 FrameDirection direction, std::function<void(FrameCryptorState)> onState)
{
    if (!pad || !cryptor)
        return 0;
    auto* context = new ProbeContext{std::move(cryptor), codec, direction, std::move(onState)};
    return gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onData,
                             context, freeContext);
}

int vp8DescriptorSize(const unsigned char* payload, std::size_t size)
{
    if (!payload || size < 1)
        return -1;
    std::size_t length = 1;
    if (payload[0] & 0x80) {  // X: an extension byte follows
        if (size < 2)
            return -1;
        const unsigned char extension = payload[1];
        length = 2;
        if (extension & 0x80) {  // I: the picture id, 15 bits when its first bit is set
            if (size < length + 1)
                return -1;
            length += (payload[length] & 0x80) ? 2 : 1;
        }
        if (extension & 0x40)  // L: TL0PICIDX
            ++length;
        if (extension & 0x30)  // T or K: TID, Y and KEYIDX share one byte
            ++length;
    }
    if (size <= length)
        return -1;
    return int(length);
}

namespace {

// One sealed frame waiting for the packets the payloader makes of its clear form.
struct PendingFrame {
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    QByteArray sealed;
    int clearSize = 0;
    int offset = 0;  // frame bytes already sent
    bool broken = false;
};

struct SealerContext {
    std::shared_ptr<FrameCryptor> cryptor;
    std::function<void(FrameCryptorState)> onState;
    std::mutex mutex;
    FrameCryptorState last = FrameCryptorState::New;
    std::deque<PendingFrame> frames;
};

// The payloader makes a frame's packets as it takes the frame in; a few frames waiting means their
// packets never came.
constexpr std::size_t kMostPendingFrames = 8;

using SharedSealer = std::shared_ptr<SealerContext>;

void freeSealer(gpointer data) { delete static_cast<SharedSealer*>(data); }

void reportState(SealerContext& context)
{
    const FrameCryptorState state = context.cryptor->state();
    if (state == context.last)
        return;
    context.last = state;
    if (context.onState)
        context.onState(state);
}

// Seals one clear frame on its way to the payloader; false when it cannot be sealed.
bool sealFrame(SealerContext& context, GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    const QByteArray frame(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    const std::optional<QByteArray> sealed = context.cryptor->encrypt(frame, FrameCodec::Vp8);
    std::lock_guard lock(context.mutex);
    reportState(context);
    if (!sealed || frame.isEmpty() || sealed->size() != frame.size() + kSealedFrameGrowth)
        return false;
    if (context.frames.size() >= kMostPendingFrames)
        context.frames.pop_front();
    context.frames.push_back({GST_BUFFER_PTS(buffer), *sealed, int(frame.size())});
    return true;
}

gboolean sealFrameInList(GstBuffer** buffer, guint, gpointer data)
{
    if (!sealFrame(*static_cast<SealerContext*>(data), *buffer)) {
        gst_buffer_unref(*buffer);
        *buffer = nullptr;
    }
    return TRUE;
}

GstPadProbeReturn onClearFrames(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SealerContext& context = **static_cast<SharedSealer*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        gst_buffer_list_foreach(list, sealFrameInList, &context);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    return sealFrame(context, buffer) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// The packet with its frame bytes taken from the sealed frame; null when it must be dropped.
GstBuffer* sealPacket(SealerContext& context, GstBuffer* packet)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp))
        return nullptr;
    const guint headerSize = gst_rtp_buffer_get_header_len(&rtp);
    const guint payloadSize = gst_rtp_buffer_get_payload_len(&rtp);
    const auto* payload = static_cast<const unsigned char*>(gst_rtp_buffer_get_payload(&rtp));
    const bool marker = gst_rtp_buffer_get_marker(&rtp);
    const bool padded = gst_rtp_buffer_get_padding(&rtp);
    const int descriptor = vp8DescriptorSize(payload, payloadSize);
    // S set with partition 0: the packet starts a frame.
    const bool starts = descriptor > 0 && (payload[0] & 0x10) && (payload[0] & 0x07) == 0;
    const GstClockTime pts = GST_BUFFER_PTS(packet);
    GstBuffer* out = nullptr;
    std::lock_guard lock(context.mutex);
    // Frames whose packets never came (older than this packet, or cut short by a new frame) go.
    while (!context.frames.empty()) {
        const PendingFrame& front = context.frames.front();
        const bool older = GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(front.pts) && front.pts < pts;
        if (!older && !(starts && front.offset > 0))
            break;
        context.frames.pop_front();
    }
    PendingFrame* frame = context.frames.empty() ? nullptr : &context.frames.front();
    const bool samePts =
        frame && (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(frame->pts) || frame->pts == pts);
    if (!samePts || padded || descriptor <= 0 || starts != (frame->offset == 0)) {
        gst_rtp_buffer_unmap(&rtp);
        // A packet of no queued frame is dropped; the frame it falls into cannot be opened any more.
        if (samePts) {
            frame->broken = true;
            if (marker)
                context.frames.pop_front();
        }
        return nullptr;
    }
    const int bytes = int(payloadSize) - descriptor;
    const bool fits = frame->offset + bytes <= frame->clearSize;
    const bool complete = frame->offset + bytes == frame->clearSize;
    if (!frame->broken && fits && marker == complete) {
        const int tail = marker ? kSealedFrameGrowth : 0;
        out = gst_buffer_new_allocate(nullptr, gsize(headerSize + payloadSize + guint(tail)), nullptr);
        GstMapInfo map;
        if (out && gst_buffer_map(out, &map, GST_MAP_WRITE)) {
            // The header (with any extensions) and the payload may lie in separate memories.
            gst_buffer_extract(packet, 0, map.data, headerSize);
            std::memcpy(map.data + headerSize, payload, std::size_t(descriptor));
            // On the frame's last packet its bytes run on into the tail: both end the sealed frame.
            std::memcpy(map.data + headerSize + guint(descriptor), frame->sealed.constData() + frame->offset,
                        std::size_t(bytes + tail));
            gst_buffer_unmap(out, &map);
            gst_buffer_copy_into(
                out, packet,
                GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META), 0,
                gsize(-1));
        } else if (out) {
            gst_buffer_unref(std::exchange(out, nullptr));
        }
    }
    gst_rtp_buffer_unmap(&rtp);
    if (!out)
        frame->broken = true;
    frame->offset += bytes;
    if (marker)
        context.frames.pop_front();
    return out;
}

gboolean sealPacketInList(GstBuffer** buffer, guint, gpointer data)
{
    GstBuffer* out = sealPacket(*static_cast<SealerContext*>(data), *buffer);
    gst_buffer_unref(*buffer);
    *buffer = out;
    return TRUE;
}

GstPadProbeReturn onPackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SealerContext& context = **static_cast<SharedSealer*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        gst_buffer_list_foreach(list, sealPacketInList, &context);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    GstBuffer* out = sealPacket(context, buffer);
    if (!out)
        return GST_PAD_PROBE_DROP;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}

}  // namespace

void attachVp8PacketSealer(GstPad* frames, GstPad* packets, std::shared_ptr<FrameCryptor> cryptor,
                           std::function<void(FrameCryptorState)> onState)
{
    if (!frames || !packets || !cryptor)
        return;
    auto context = std::make_shared<SealerContext>();
    context->cryptor = std::move(cryptor);
    context->onState = std::move(onState);
    const auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    // The packet side first: no frame is let through before its packets can be sealed.
    gst_pad_add_probe(packets, types, onPackets, new SharedSealer(context), freeSealer);
    gst_pad_add_probe(frames, types, onClearFrames, new SharedSealer(context), freeSealer);
}

}  // namespace zorva
