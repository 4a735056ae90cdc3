#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QObject>

namespace zorva {

// The messages that arrive on the realtime connection ("new_message"), as the assistant's thread
// hears them; the assistant's module connects it to the messenger's stream.
class AssistantMessageFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void messageReceived(const zorva::MessageEntity& message);
};

}  // namespace zorva
