#pragma once

#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/participant_cursor.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace zorva {

// The reactions the actions sheet offers, in order (the heart is U+2764 U+FE0F).
inline const QStringList kReactionEmojis{QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"),
                                         QStringLiteral("😂"), QStringLiteral("😮"),
                                         QStringLiteral("😢"), QStringLiteral("🙏")};

enum class MessageAction { Retry, Reply, Info, Edit, Copy, Save, Forward, Delete };

// What the actions sheet of one message holds: the emoji row (with the user's own reactions
// marked) and the rows, in order.
struct MessageActionsSpec {
    bool emojis = false;
    QSet<QString> ownReactions;
    std::vector<MessageAction> rows;
};

struct MessageActionsInput {
    bool isMe = false;
    bool canReact = false;  // the bubble has a reaction callback
    bool canReply = false;
    bool canEdit = false;
    std::optional<QString> currentUserId;
    // The server refused it: it can only be sent again, copied or deleted.
    bool failed = false;
};

MessageActionsSpec messageActionsFor(const MessageEntity& message, const MessageActionsInput& input);

// The name a saved file is offered under: the file's name, else "zorva_" + milliseconds + ".jpg"
// or ".mp4" by the effective type; every character outside [A-Za-z0-9_.-] becomes "_".
QString saveFileName(const MessageEntity& message, std::int64_t nowMs, const QString& effectiveFileType);

// The details of an own message: who read it (latest first, never the user), and its reactions
// with the reactors' names.
struct MessageInfoData {
    struct Reader {
        QString userId;
        QString name;
        Instant readAt;
        bool operator==(const Reader&) const = default;
    };
    struct Reaction {
        QString emoji;
        QString name;
        bool operator==(const Reaction&) const = default;
    };
    std::vector<Reader> readers;
    std::vector<Reaction> reactions;
};

// Display names by user id from the loaded messages (the latest message of a sender wins).
std::map<QString, QString> userNamesFrom(const std::vector<MessageEntity>& messages);

MessageInfoData messageInfoFor(const MessageEntity& message, const std::vector<ParticipantCursor>& cursors,
                               const std::optional<QString>& currentUserId,
                               const std::map<QString, QString>& userNames);

}  // namespace zorva
