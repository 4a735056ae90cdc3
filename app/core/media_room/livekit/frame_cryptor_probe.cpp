#include "app/core/media_room/livekit/frame_cryptor_probe.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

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

}  // namespace zorva
