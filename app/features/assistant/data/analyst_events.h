#pragma once

#include "app/features/assistant/domain/outbound_listen.h"
#include "app/features/messenger/domain/analyst_chunk.h"
#include "app/features/messenger/domain/analyst_seam.h"

#include <QObject>

namespace zorva {

class RealtimeSession;

// The assistant's inbound realtime events, decoded: the analyst's streamed reply and the outbound
// calls it asks the user to listen to. Attach here for them (never to the messenger's data source).
// Any number of listeners, no replay, on the UI thread in arrival order; a payload of the wrong
// shape is dropped with a "[Socket]" line that names the event and the fault, never the content.
//
//   analyst_chunk    -> analystChunk
//   analyst_seam     -> analystSeam
//   outbound_listen  -> outboundListen
class AnalystEvents : public QObject {
    Q_OBJECT
public:
    explicit AnalystEvents(RealtimeSession& session, QObject* parent = nullptr);

signals:
    void analystChunk(const zorva::AnalystChunk& chunk);
    void analystSeam(const zorva::AnalystSeam& seam);
    void outboundListen(const zorva::OutboundListen& listen);
};

}  // namespace zorva
