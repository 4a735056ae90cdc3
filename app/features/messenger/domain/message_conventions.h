#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QString>
#include <QStringView>

#include <optional>

// The conventions by which messages of different kinds travel as ordinary MessageEntity values:
// the body prefixes ("[CONTACT]", "[POLL]", the reply quote), the server's system-event JSON, the
// locally made call-invite message, file types, the mesh transport mark and the id forms. Every
// writer and reader of message bodies goes through these functions; nothing here knows a widget
// or a localized text (callers pass the texts they need).

namespace zorva::conventions {

inline constexpr char kContactPrefix[] = "[CONTACT]";
inline constexpr char kPollPrefix[] = "[POLL]";
inline constexpr char kReplyMark[] = "↩ ";
inline constexpr int kReplyQuoteLimit = 60;
inline constexpr char kTempIdPrefix[] = "temp_";
inline constexpr char kMeshOutIdPrefix[] = "mesh-out-";
inline constexpr char kMeshInIdPrefix[] = "mesh-in-";
inline constexpr char kCallInviteIdPrefix[] = "call_invite_";
inline constexpr char kMeshTransport[] = "mesh";
inline constexpr char kVideoNoteType[] = "video_note";

// ---- Kinds ----------------------------------------------------------------------------------

// What the message bubble draws, in the order the decision tests them.
enum class BubbleKind {
    SystemLine,  // outside bot conversations; the system line decides pill, missed call or invite card
    VideoNote,
    Image,
    Video,
    Audio,
    Document,
    Poll,
    Contact,
    BotContent,
    Text,
};

// "image", "video", "audio" or "document": a fileType of image/video/audio decides; otherwise the
// extension of fileName (fileUrl when there is no name), query part dropped, lower-cased. Only
// image and video extensions are recognised, so a file without the "audio" type is a document.
QString effectiveFileType(const std::optional<QString>& fileType, const std::optional<QString>& fileName,
                          const std::optional<QString>& fileUrl);
QString effectiveFileType(const MessageEntity& message);

// The kind the bubble draws for `message`; `isBotChat` for AI_ANALYST and AI_INFORMER conversations.
BubbleKind bubbleKindOf(const MessageEntity& message, bool isBotChat);

// The media kind of a file picked for sending, from its name alone: "image", "video" or none. The
// extension is the text after the last "." or, without a ".", the whole name.
std::optional<QString> attachmentMediaKind(const QString& fileName);

// ---- Shared contact -------------------------------------------------------------------------

struct ContactCard {
    std::optional<QString> name;
    std::optional<QString> userId;
    std::optional<QString> avatar;
    bool operator==(const ContactCard&) const = default;
};

// "[CONTACT]" + {"name","userId","avatar"} in this order, compact, non-ASCII written as is; a
// missing userId is JSON null.
QString encodeContactCard(const QString& name, const std::optional<QString>& userId, const QString& avatar);
// The card of a body beginning "[CONTACT]"; none when the rest is not a JSON object or a field of
// it has the wrong type (null counts as absent).
std::optional<ContactCard> decodeContactCard(const QString& content);

bool isContactBody(const QString& content);
bool isPollBody(const QString& content);

// ---- Reply quote ----------------------------------------------------------------------------

// `text` cut to kReplyQuoteLimit UTF-16 units followed by "..." when longer; a cut never splits a
// surrogate pair (it stops one unit earlier instead).
QString truncateQuote(const QString& text, int limit = kReplyQuoteLimit);
// What a reply quotes of `replied`: its content when it has no file, else its fileName, else
// `fileAttachmentText`.
QString quotedTextOf(const MessageEntity& replied, const QString& fileAttachmentText);
// "↩ " [sender ": "] "«" quote "»" "\n" newText.
QString buildReplyBody(const std::optional<QString>& senderLabel, const QString& quotedText, const QString& newText);

// ---- System events --------------------------------------------------------------------------

enum class SystemAction { GroupCreated, MemberAdded, MemberLeft, MemberRemoved, RoleChanged, CallInvite, Raw };

// A decoded system body: the action and the arguments of its line. Raw means "show the body as it
// is" (not JSON, a key of the wrong type, an unknown or missing action).
struct SystemEvent {
    SystemAction action = SystemAction::Raw;
    QString name;  // target (added, removed, role changed) or actor (left)
    QString role;  // role changed
    bool operator==(const SystemEvent&) const = default;
};
SystemEvent decodeSystemEvent(const QString& content);

// A missed-call notice: the line contains "Пропущенный звонок", "Missed call" or the localized text.
bool isMissedCallText(const QString& line, const QString& localizedMissedCall);
// What a missed-call notice reads as: the server writes it in a language of its own choosing, so
// it reads as the localized text, with the call sign it came with.
QString missedCallLine(const QString& line, const QString& localizedMissedCall);

// ---- Local call invitation ------------------------------------------------------------------

struct CallInvite {
    QString roomName;
    QString fromUserId;
    QString fromUserName;
    std::optional<QString> e2eeKey;
    bool operator==(const CallInvite&) const = default;
};
// The invitation of a body with action "call_invite"; none when the body is no JSON object, the
// action differs, or "roomName", "fromUserId", "fromUserName" or "e2eeKey" is not text.
std::optional<CallInvite> decodeCallInvite(const QString& content);
// {"action":"call_invite","roomName","fromUserId","fromUserName"[, "e2eeKey"]} in that order.
QString encodeCallInvite(const CallInvite& invite);

// ---- Ids and transport ----------------------------------------------------------------------

bool isTempId(const QString& id);
bool isCallInviteId(const QString& id);
bool isMeshId(const QString& id);
// "mesh-out-" + the temporary id without "temp_" (or the whole id without that prefix).
QString meshOutIdFor(const QString& tempId);
// "mesh-in-" + sender id + "-" + sentAt in milliseconds since the epoch.
QString meshInIdFor(const QString& senderId, qint64 sentAtMs);
bool isMeshTransport(const MessageEntity& message);
// A real message of a user: neither unsent ("temp_") nor a local call invitation.
bool isStoredUserMessage(const MessageEntity& message);

}  // namespace zorva::conventions
