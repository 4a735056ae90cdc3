#pragma once

#include "app/features/messenger/domain/analyst_chunk.h"
#include "app/features/messenger/domain/analyst_seam.h"

#include <QObject>
#include <QString>

namespace zorva {

// Everything the analyst's state holder hears, through one object: the messenger's module connects
// its signals to their sources (the assistant's typed realtime events and the messenger's
// arrivals), so pointing the holder at another source changes that one place.
class AnalystFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A piece of the reply being written in a conversation.
    void chunkReceived(const zorva::AnalystChunk& chunk);
    // The account of how an analyst message was made.
    void seamReceived(const zorva::AnalystSeam& seam);
    // A system message arrived in a conversation: a reply streamed there is complete.
    void systemMessageReceived(const QString& conversationId);
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
