/*
 * Decides, without any widgets, what the message sheets show: the allowed actions, the name for a
 * saved file, and the readers and reactors of a message. The functions hold no state and work only
 * on their arguments, so equal input gives equal output. The name map from userNamesFrom is meant
 * to be handed to messageInfoFor, which falls back to the bare id for anyone not in it.
 */
#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"

#include <algorithm>

namespace zorva {

MessageActionsSpec messageActionsFor(const MessageEntity& m, const MessageActionsInput& in)
{
    MessageActionsSpec spec;
    const bool hasFile = m.fileUrl.has_value();
    const bool hasText = !m.content.isEmpty();
    // The early return leaves `emojis` false and `ownReactions` empty, so a failed message gets no
    // reactions, reply or forward.
    if (in.failed) {
        spec.rows.push_back(MessageAction::Retry);
        if (!hasFile && hasText)
            spec.rows.push_back(MessageAction::Copy);
        spec.rows.push_back(MessageAction::Delete);
        return spec;
    }
    spec.emojis = in.canReact;
    if (in.currentUserId)
        for (const MessageReaction& r : m.reactions)
            if (r.userId == *in.currentUserId)
                spec.ownReactions.insert(r.emoji);
    if (in.canReply)
        spec.rows.push_back(MessageAction::Reply);
    // A system line has no Info row even when it counts as the user's own.
    if (in.isMe && !m.isSystem)
        spec.rows.push_back(MessageAction::Info);
    if (in.isMe && !hasFile && hasText && in.canEdit)
        spec.rows.push_back(MessageAction::Edit);
    // A file with a caption gets Save but not Copy; the caption is not offered as text.
    if (!hasFile && hasText)
        spec.rows.push_back(MessageAction::Copy);
    if (hasFile)
        spec.rows.push_back(MessageAction::Save);
    spec.rows.push_back(MessageAction::Forward);
    spec.rows.push_back(MessageAction::Delete);
    return spec;
}

QString saveFileName(const MessageEntity& m, std::int64_t nowMs, const QString& effectiveFileType)
{
    QString name;
    if (m.fileName && !m.fileName->isEmpty()) {
        name = *m.fileName;
    } else {
        // The extension is added only for a name made up here; other types, such as "document",
        // get none.
        name = QStringLiteral("zorva_") + QString::number(nowMs);
        if (effectiveFileType == QStringLiteral("image"))
            name += QStringLiteral(".jpg");
        else if (effectiveFileType == QStringLiteral("video"))
            name += QStringLiteral(".mp4");
    }
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        // A character outside the basic plane is one character: one "_" for its pair.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            ++i;
        // At a surrogate pair `c` is still the high half, which is not allowed, so "a😀b.txt"
        // becomes "a_b.txt" with a single underscore.
        out += ok ? c : QLatin1Char('_');
    }
    // Names made only of dots would name the folder or its parent.
    if (out.isEmpty() || std::all_of(out.begin(), out.end(), [](QChar c) { return c == QLatin1Char('.'); }))
        out = QStringLiteral("zorva_") + QString::number(nowMs);
    return out;
}

std::map<QString, QString> userNamesFrom(const std::vector<MessageEntity>& messages)
{
    std::map<QString, QString> names;
    // Later entries overwrite earlier ones, so the result depends on `messages` running from
    // oldest to newest.
    for (const MessageEntity& m : messages)
        if (m.senderName && !m.senderName->isEmpty())
            names[m.senderId] = *m.senderName;
    return names;
}

MessageInfoData messageInfoFor(const MessageEntity& m, const std::vector<ParticipantCursor>& cursors,
                               const std::optional<QString>& currentUserId, const std::map<QString, QString>& userNames)
{
    const auto nameOf = [&](const QString& id) {
        const auto it = userNames.find(id);
        return it != userNames.end() ? it->second : id;
    };
    MessageInfoData info;
    for (const ParticipantCursor& c : cursors) {
        if (currentUserId && c.userId == *currentUserId)
            continue;
        // A cursor at exactly the sending time counts as read; only an earlier one is dropped.
        if (!c.lastReadAt || c.lastReadAt->microsecondsSinceEpoch() < m.sentAt.microsecondsSinceEpoch())
            continue;
        info.readers.push_back({c.userId, nameOf(c.userId), *c.lastReadAt});
    }
    // Stable, so readers with the same time keep the order of their cursors.
    std::stable_sort(info.readers.begin(), info.readers.end(), [](const auto& a, const auto& b) {
        return a.readAt.microsecondsSinceEpoch() > b.readAt.microsecondsSinceEpoch();
    });
    for (const MessageReaction& r : m.reactions)
        info.reactions.push_back({r.emoji, nameOf(r.userId)});
    return info;
}

}  // namespace zorva
