#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// A change to one message that the user made and the server has not answered yet.
struct QueuedMessageAction {
    enum class Kind { Delete, Edit, React };
    Kind kind = Kind::Edit;
    QString conversationId;
    QString messageId;
    // The new text of an edit, the emoji of a reaction; empty for a delete.
    QString value;

    bool operator==(const QueuedMessageAction&) const = default;
};

// Shows `list` (one conversation's messages, as loaded) as the user left it: a queued delete
// hides its message, a queued edit shows its text as edited, a queued reaction toggles the user's
// reaction as the server will (the same emoji again takes it back). Actions apply in the order
// given; those of other conversations are ignored.
void applyQueuedActions(std::vector<MessageEntity>& list, const QString& conversationId,
                        const std::vector<QueuedMessageAction>& actions, const std::optional<QString>& userId);

// The messages of `actions` that wait for an edit or a reaction to be answered.
QSet<QString> messagesAwaitingAnswer(const std::vector<QueuedMessageAction>& actions);

}  // namespace zorva
