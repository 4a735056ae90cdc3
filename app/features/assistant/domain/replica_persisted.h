#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QString>

#include <vector>

namespace zorva {

// Whether a spoken line the screen still shows as pending is stored in the thread: some message
// whose metadata "source" is "voice" has exactly this text as its content (case and spaces count).
bool replicaAlreadyPersisted(const QString& text, const std::vector<MessageEntity>& messages);

}  // namespace zorva
