/*
 * Passes three named events of the realtime session on as this object's signals; the decoding
 * happens in onDecodedEvent, so each lambda already receives a typed value to emit.
 */
#include "app/features/assistant/data/analyst_events.h"

#include "app/core/realtime/realtime_event.h"

namespace zorva {

AnalystEvents::AnalystEvents(RealtimeSession& session, QObject* parent) : QObject(parent)
{
    onDecodedEvent<AnalystChunk>(session, "analyst_chunk", this, [this](const auto& v) { emit analystChunk(v); });
    onDecodedEvent<AnalystSeam>(session, "analyst_seam", this, [this](const auto& v) { emit analystSeam(v); });
    onDecodedEvent<OutboundListen>(session, "outbound_listen", this, [this](const auto& v) { emit outboundListen(v); });
}

}  // namespace zorva
