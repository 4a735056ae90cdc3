/*
 * Turns message bodies, ids and file fields into typed values and back. bubbleKindOf picks what a
 * bubble shows from the file fields, the body prefix and the system flag, with effectiveFileType
 * settling the kind of a file. The JSON readers share parseObject and readText, so a body of the
 * wrong shape gives none, or a Raw system event, instead of a half-filled result. The writers use
 * OrderedJson, which keeps keys in the order they are set. No function keeps state between calls.
 */
#include "app/features/messenger/domain/message_conventions.h"

#include "app/core/utils/ordered_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace zorva::conventions {

namespace {

// Fits plain ASCII constants. kReplyMark holds a character outside Latin-1, which is why
// buildReplyBody decodes it with fromUtf8 instead.
QLatin1StringView latin(const char* s) { return QLatin1StringView(s); }

std::optional<QJsonObject> parseObject(QStringView text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Two separate failures: "hello" does not parse, while "[1]" parses well but is an array.
    // Empty text ends here too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A text field: absent and null give none; any other non-text value fails the whole read.
bool readText(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(latin(key));
    // A missing key reads as undefined and a JSON null as null, so both need testing. The reset
    // clears whatever the caller's variable held before.
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool isImageExtension(const QString& ext)
{
    // The match is case-sensitive and the list is lower case, so callers must lower-case the
    // extension first. An empty extension matches nothing.
    static const QStringList kImage = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp"};
    return kImage.contains(ext);
}

bool isVideoExtension(const QString& ext)
{
    static const QStringList kVideo = {"mp4", "mov", "avi", "mkv", "webm", "3gp"};
    return kVideo.contains(ext);
}

}  // namespace

// ---- Kinds ----------------------------------------------------------------------------------

QString effectiveFileType(const std::optional<QString>& fileType, const std::optional<QString>& fileName,
                          const std::optional<QString>& fileUrl)
{
    // Other types, such as "document" or "video_note", do not settle the kind and fall through to
    // the extension: "document" with "clip.MOV" still gives "video".
    if (fileType && (*fileType == latin("image") || *fileType == latin("video") || *fileType == latin("audio")))
        return *fileType;
    // A name that is present but empty still wins over the URL and ends as "document".
    QString name = fileName ? *fileName : fileUrl.value_or(QString());
    // The query has to go before the last dot is sought: "photo.jpg?v=1.2" would otherwise yield
    // the extension "2".
    const qsizetype query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name.truncate(query);
    name = name.toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    if (isImageExtension(ext))
        return QStringLiteral("image");
    if (isVideoExtension(ext))
        return QStringLiteral("video");
    return QStringLiteral("document");
}

QString effectiveFileType(const MessageEntity& m) { return effectiveFileType(m.fileType, m.fileName, m.fileUrl); }

BubbleKind bubbleKindOf(const MessageEntity& m, bool isBotChat)
{
    if (m.isSystem && !isBotChat)
        return BubbleKind::SystemLine;
    // Must precede effectiveFileType, which would turn a "video_note" named "video_note.mp4" into
    // an ordinary video. An absent fileType compares unequal.
    if (m.fileUrl && m.fileType == latin(kVideoNoteType))
        return BubbleKind::VideoNote;
    // A file outranks the body, so "[POLL]q" with a.png attached is drawn as an image.
    if (m.fileUrl) {
        const QString type = effectiveFileType(m);
        if (type == latin("image"))
            return BubbleKind::Image;
        if (type == latin("video"))
            return BubbleKind::Video;
        if (type == latin("audio"))
            return BubbleKind::Audio;
        return BubbleKind::Document;
    }
    // The prefix tests come before the bot test, so polls and contacts look the same in bot chats.
    // Only the prefix counts here; the rest of the body may still fail to decode.
    if (isPollBody(m.content))
        return BubbleKind::Poll;
    if (isContactBody(m.content))
        return BubbleKind::Contact;
    if (isBotChat)
        return BubbleKind::BotContent;
    return BubbleKind::Text;
}

std::optional<QString> attachmentMediaKind(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // No query part is cut, unlike in effectiveFileType: the input is taken as a plain file name.
    // "Clip.MOV" gives "mov", and a bare "mp4" counts as its own extension.
    const QString ext = (dot >= 0 ? fileName.mid(dot + 1) : fileName).toLower();
    if (isVideoExtension(ext))
        return QStringLiteral("video");
    if (isImageExtension(ext))
        return QStringLiteral("image");
    return std::nullopt;
}

// ---- Shared contact -------------------------------------------------------------------------

bool isContactBody(const QString& content) { return content.startsWith(latin(kContactPrefix)); }
bool isPollBody(const QString& content) { return content.startsWith(latin(kPollPrefix)); }

QString encodeContactCard(const QString& name, const std::optional<QString>& userId, const QString& avatar)
{
    // QJsonObject would sort the keys by name; OrderedJson keeps name, userId, avatar.
    OrderedJson card = OrderedJson::object();
    card.set(QStringLiteral("name"), name).set(QStringLiteral("userId"), userId).set(QStringLiteral("avatar"), avatar);
    return latin(kContactPrefix) + QString::fromUtf8(card.toJson());
}

std::optional<ContactCard> decodeContactCard(const QString& content)
{
    if (!isContactBody(content))
        return std::nullopt;
    // sizeof counts the closing zero byte, hence the minus one: "[CONTACT]" occupies 10 bytes and
    // the JSON starts at index 9.
    const auto object = parseObject(QStringView(content).mid(int(sizeof(kContactPrefix)) - 1));
    if (!object)
        return std::nullopt;
    ContactCard card;
    // One wrong type rejects the whole card, but missing fields do not: "[CONTACT]{}" gives a card
    // with three empty optionals.
    if (!readText(*object, "name", card.name) || !readText(*object, "userId", card.userId)
        || !readText(*object, "avatar", card.avatar))
        return std::nullopt;
    return card;
}

// ---- Reply quote ----------------------------------------------------------------------------

QString truncateQuote(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    int cut = limit;
    // With limit 60 the last kept unit is at index 59. If that is the first half of a pair, cut
    // becomes 59 and the whole character goes. The test for cut > 0 keeps a limit of 0 from
    // reading index -1.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("...");
}

QString quotedTextOf(const MessageEntity& replied, const QString& fileAttachmentText)
{
    QString text;
    // A caption is not quoted: once there is a file, content is ignored.
    if (!replied.fileUrl)
        text = replied.content;
    else if (replied.fileName)
        text = *replied.fileName;
    else
        text = fileAttachmentText;
    return truncateQuote(text);
}

QString buildReplyBody(const std::optional<QString>& senderLabel, const QString& quotedText, const QString& newText)
{
    QString body = QString::fromUtf8(kReplyMark);
    // A label that is present but empty still adds ": ".
    if (senderLabel)
        body += *senderLabel + QStringLiteral(": ");
    body += QStringLiteral("«") + quotedText + QStringLiteral("»\n") + newText;
    return body;
}

// ---- System events --------------------------------------------------------------------------

SystemEvent decodeSystemEvent(const QString& content)
{
    // The one value returned on every failure, so a Raw event has an empty name and role.
    const SystemEvent raw;
    const auto object = parseObject(content);
    if (!object)
        return raw;
    std::optional<QString> action, actor, target, role;
    if (!readText(*object, "action", action) || !action)
        return raw;
    SystemEvent event;
    if (*action == latin("group_created")) {
        event.action = SystemAction::GroupCreated;
    } else if (*action == latin("member_added") || *action == latin("member_removed")) {
        // Each action checks only the fields it uses: a numeric target makes "member_added" Raw
        // but does not affect "group_created". A missing target keeps the action and leaves the
        // name empty.
        if (!readText(*object, "target", target))
            return raw;
        event.action = *action == latin("member_added") ? SystemAction::MemberAdded : SystemAction::MemberRemoved;
        event.name = target.value_or(QString());
    } else if (*action == latin("member_left")) {
        if (!readText(*object, "actor", actor))
            return raw;
        event.action = SystemAction::MemberLeft;
        event.name = actor.value_or(QString());
    } else if (*action == latin("role_changed")) {
        if (!readText(*object, "target", target) || !readText(*object, "role", role))
            return raw;
        event.action = SystemAction::RoleChanged;
        event.name = target.value_or(QString());
        event.role = role.value_or(QString());
    } else if (*action == latin("call_invite")) {
        // Parses the body a second time and drops the result, so the event carries no room or
        // caller. Code that needs them calls decodeCallInvite on the same body.
        if (!decodeCallInvite(content))
            return raw;
        event.action = SystemAction::CallInvite;
    } else {
        return raw;
    }
    return event;
}

bool isMissedCallText(const QString& line, const QString& localizedMissedCall)
{
    // The emptiness test matters because contains("") is true for any line, which would turn every
    // text into a missed call.
    return line.contains(QStringLiteral("Пропущенный звонок")) || line.contains(latin("Missed call"))
        || (!localizedMissedCall.isEmpty() && line.contains(localizedMissedCall));
}

QString missedCallLine(const QString& line, const QString& localizedMissedCall)
{
    const QString sign = QStringLiteral("📞");
    // The whole line is replaced, including anything after the notice: "📞 Missed call at 10" with
    // "Anruf verpasst" becomes "📞 Anruf verpasst". Trimming lets leading spaces precede the sign.
    return line.trimmed().startsWith(sign) ? sign + QLatin1Char(' ') + localizedMissedCall : localizedMissedCall;
}

// ---- Local call invitation ------------------------------------------------------------------

std::optional<CallInvite> decodeCallInvite(const QString& content)
{
    const auto object = parseObject(content);
    if (!object)
        return std::nullopt;
    std::optional<QString> action, room, fromId, fromName, key;
    if (!readText(*object, "action", action) || action != latin("call_invite"))
        return std::nullopt;
    if (!readText(*object, "roomName", room) || !readText(*object, "fromUserName", fromName)
        || !readText(*object, "e2eeKey", key))
        return std::nullopt;
    // The sender id is not shown; a stray type there costs nothing.
    if (!readText(*object, "fromUserId", fromId))
        fromId.reset();
    // Missing texts become empty strings, while the key stays optional so that "no key" remains
    // distinct from an empty one.
    return CallInvite{room.value_or(QString()), fromId.value_or(QString()), fromName.value_or(QString()), key};
}

QString encodeCallInvite(const CallInvite& invite)
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("action"), "call_invite")
        .set(QStringLiteral("roomName"), invite.roomName)
        .set(QStringLiteral("fromUserId"), invite.fromUserId)
        .set(QStringLiteral("fromUserName"), invite.fromUserName);
    // Without a key the field is left out, not written as null.
    if (invite.e2eeKey)
        o.set(QStringLiteral("e2eeKey"), *invite.e2eeKey);
    return QString::fromUtf8(o.toJson());
}

// ---- Ids and transport ----------------------------------------------------------------------

bool isTempId(const QString& id) { return id.startsWith(latin(kTempIdPrefix)); }
bool isCallInviteId(const QString& id) { return id.startsWith(latin(kCallInviteIdPrefix)); }
bool isMeshId(const QString& id)
{
    return id.startsWith(latin(kMeshOutIdPrefix)) || id.startsWith(latin(kMeshInIdPrefix));
}

QString meshOutIdFor(const QString& tempId)
{
    // "temp_" is 5 characters, so "temp_abc" gives "abc". An id that already starts with
    // "mesh-out-" would get the prefix a second time.
    const QString rest = isTempId(tempId) ? tempId.mid(int(sizeof(kTempIdPrefix)) - 1) : tempId;
    return latin(kMeshOutIdPrefix) + rest;
}

QString meshInIdFor(const QString& senderId, qint64 sentAtMs)
{
    // Built from its arguments alone, so the same sender and time give the same id again.
    return latin(kMeshInIdPrefix) + senderId + QLatin1Char('-') + QString::number(sentAtMs);
}

bool isMeshTransport(const MessageEntity& m) { return m.transport == latin(kMeshTransport); }

// Judges by the id alone, so mesh ids pass as well.
bool isStoredUserMessage(const MessageEntity& m) { return !isTempId(m.id) && !isCallInviteId(m.id); }

}  // namespace zorva::conventions
