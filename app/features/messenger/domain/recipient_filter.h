#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <vector>

namespace zorva {

// Whether the user may post into `conversation`: direct chats, groups, saved messages and the
// analyst always; a channel only as its owner or an admin; nothing else.
bool canPost(const ConversationEntity& conversation);

// The conversations of `conversations` the user may post into, in the given order: what the
// forward picker and the share target offer. Each appears once: a repeated id, a second direct
// chat with the same user or a second analyst conversation is left out (the
// first one in the order stays).
std::vector<ConversationEntity> filterRecipients(const std::vector<ConversationEntity>& conversations);

}  // namespace zorva
