/*
 * Decides what the chat header shows and where it leads, without touching widgets. From a
 * conversation, which may be null, it derives the titles, lines and picture choice, the target of
 * a header tap, the menu entries and the state of the transport badge. The type checks answer
 * false for null, and the code after them relies on that to use the conversation without testing
 * it again.
 */
#include "app/features/chat_room/presentation/chat_header/chat_header_model.h"

#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/l10n/app_localizations.h"

namespace zorva {

namespace {

// False for a null conversation whatever the type, so a true answer also proves that conv can be
// dereferenced.
bool isType(const ConversationEntity* conv, const QString& type) { return conv && conv->type == type; }

bool isManager(const ConversationEntity* conv)
{
    return conv && (conv->myRole == QStringLiteral("OWNER") || conv->myRole == QStringLiteral("ADMIN"));
}

}  // namespace

// With a null conversation the title stays unset, the fallback is Letter, and the main line is the
// topic title or the general chat text.
ChatHeaderInfo describeChatHeader(const ConversationEntity* conv, const std::optional<QString>& topicTitle,
                                  const AppLocalizations& t)
{
    ChatHeaderInfo info;
    const bool group = isType(conv, ConversationEntity::kGroup);
    const bool channel = isType(conv, ConversationEntity::kChannel);
    const bool saved = isType(conv, ConversationEntity::kSaved);
    const bool analyst = isType(conv, ConversationEntity::kAiAnalyst);
    const bool informer = isType(conv, ConversationEntity::kAiInformer);

    if (informer)
        info.title = t.informerBotTitle();
    else if (analyst)
        info.title = t.aiAnalystTitle();
    else if (saved)
        info.title = t.savedTitle();
    else if (group || channel)
        info.title = conv->name && !conv->name->isEmpty() ? isolatedName(*conv->name) : t.chatGroup();
    else if (conv && conv->otherUserName)
        info.title = isolatedName(*conv->otherUserName);

    // Groups and channels use their own picture and the two AI chats get none; the rest take the
    // other user's.
    if (group || channel)
        info.pictureUrl = conv->avatarUrl;
    else if (conv && !analyst && !informer)
        info.pictureUrl = conv->otherUserAvatar;

    info.avatar = saved ? ChatHeaderInfo::Avatar::Saved
        : analyst       ? ChatHeaderInfo::Avatar::Analyst
        : informer      ? ChatHeaderInfo::Avatar::Informer
                        : ChatHeaderInfo::Avatar::Picture;
    info.fallback = channel ? ChatHeaderInfo::Fallback::Channel
        : group             ? ChatHeaderInfo::Fallback::Group
                            : ChatHeaderInfo::Fallback::Letter;
    // Taken from the conversation's title and not from the topic, so the letter is the same in
    // each topic of a chat.
    info.letter = nameInitial(info.title.value_or(QString()));
    info.groupTint = group || channel;

    // The topic title goes first and pushes the conversation's title to the second line. Topic
    // "Plans" in group "Team" gives "Plans" over "Team"; without a topic it is "Team" over the
    // participant count.
    if (topicTitle)
        info.mainLine = isolatedName(*topicTitle);
    else if (info.title && !info.title->isEmpty())
        info.mainLine = *info.title;
    else
        info.mainLine = t.chatDialog();

    if (topicTitle && info.title)
        info.secondLine = *info.title;
    else if (channel)
        info.secondLine = t.channelsSubscriberCount(conv->subscribersCount.value_or(0));
    else if (group)
        info.secondLine = t.participantsCount(conv->participantCount);

    // The server's presence words are put into the reader's language; "offline" says nothing the
    // last-seen line does not say better. Any other text is the user's own status.
    if (conv && !group && !channel && !saved && conv->otherUserStatus && !conv->otherUserStatus->isEmpty()) {
        // Trimming and ignoring case serve only the comparison: " Online " becomes the translated
        // word, "OFFLINE" gives no line, and "At lunch" is shown as it was received.
        const QString status = conv->otherUserStatus->trimmed();
        if (status.compare(QLatin1String("online"), Qt::CaseInsensitive) == 0)
            info.statusLine = t.presenceOnline();
        else if (status.compare(QLatin1String("offline"), Qt::CaseInsensitive) != 0)
            info.statusLine = *conv->otherUserStatus;
    }
    if (isType(conv, ConversationEntity::kDirect) && conv->otherUserId)
        info.presenceUserId = *conv->otherUserId;
    return info;
}

// The id is escaped because it forms one segment of the path: "42" gives
// "/dashboard/messenger/42/settings".
QString groupSettingsLocation(const QString& conversationId)
{
    return QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId) + QStringLiteral("/settings");
}

QString channelSettingsLocation(const QString& conversationId)
{
    return QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId)
        + QStringLiteral("/channel-settings");
}

// A group opens its settings for any role, a channel only for its owner or admins. Other types
// lead to the other user's profile if there is an id.
std::optional<QString> headerTapLocation(const ConversationEntity* conv)
{
    if (!conv)
        return std::nullopt;
    if (conv->type == ConversationEntity::kChannel) {
        if (isManager(conv))
            return channelSettingsLocation(conv->id);
        return std::nullopt;
    }
    if (conv->type == ConversationEntity::kGroup)
        return groupSettingsLocation(conv->id);
    if (conv->otherUserId)
        return QStringLiteral("/dashboard/user/") + escapePathSegment(*conv->otherUserId);
    return std::nullopt;
}

// The mute entry comes first and exists even for a null conversation. In a channel an owner also
// gets settings and delete, an admin settings, and a subscriber unsubscribe.
std::vector<ChatMenuEntry> chatMenuEntries(const ConversationEntity* conv, const AppLocalizations& t)
{
    std::vector<ChatMenuEntry> entries;
    const bool muted = conv && conv->isMuted;
    // Icon and text name what the entry will do, not the present state: a muted chat offers to
    // unmute.
    entries.push_back({QStringLiteral("mute"), muted ? ChatGlyphs::volumeUp : ChatGlyphs::volumeOff,
                       muted ? t.unmuteNotifications() : t.muteNotifications(), false});
    if (!isType(conv, ConversationEntity::kChannel))
        return entries;
    if (isManager(conv))
        entries.push_back({QStringLiteral("channel_settings"), ChatGlyphs::settings, t.channelsSettings(), false});
    if (conv->myRole == QStringLiteral("SUBSCRIBER"))
        entries.push_back({QStringLiteral("channel_unsubscribe"), ChatGlyphs::logout, t.channelsUnsubscribe(), true});
    if (conv->myRole == QStringLiteral("OWNER"))
        entries.push_back({QStringLiteral("channel_delete"), ChatGlyphs::deleteIcon, t.channelsDelete(), true});
    return entries;
}

// A connection to the server decides the badge at once; the mesh is looked at only without one.
BadgeSelection selectBadgeState(const std::vector<ConversationEntity>& conversations, const QString& conversationId,
                                const std::optional<QString>& currentUserId, const MeshStatus& mesh, bool connected)
{
    const ConversationEntity* conv = nullptr;
    for (const ConversationEntity& c : conversations)
        if (c.id == conversationId) {
            conv = &c;
            break;
        }
    if (!isType(conv, ConversationEntity::kGroup)) {
        if (connected)
            return {TransportBadgeState::server};
        // Stays empty for an unknown conversation or one that is not direct, which then counts as
        // not visible and ends up queued.
        std::optional<QString> contactId;
        if (isType(conv, ConversationEntity::kDirect))
            contactId = conv->otherUserId;
        bool visible = false;
        if (contactId)
            if (const auto it = mesh.visibilityByContactUserId.find(*contactId);
                it != mesh.visibilityByContactUserId.end())
                visible = it->second;
        return {visible ? TransportBadgeState::mesh : TransportBadgeState::queued};
    }
    if (connected)
        return {TransportBadgeState::server};
    QStringList others;
    // The user does not count as a recipient. When currentUserId is empty no id equals it, so all
    // participants stay in the list.
    for (const QString& id : conv->participantIds)
        if (id != currentUserId)
            others << id;
    const int visibleCount = int(MeshStatusBloc::visibleOf(mesh, others).size());
    if (visibleCount < 1)
        return {TransportBadgeState::queued};
    // Four participants including the user, two of the others visible, give meshGroup with 2 of 3.
    return {TransportBadgeState::meshGroup, visibleCount, int(others.size())};
}

}  // namespace zorva
