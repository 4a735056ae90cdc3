#pragma once

#include "app/features/chat_room/presentation/widgets/transport_badge_state.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QString>

#include <optional>
#include <vector>

namespace zorva {

class AppLocalizations;

// What the chat header shows for a conversation (none when the room's conversation is unknown).
struct ChatHeaderInfo {
    enum class Avatar { Saved, Analyst, Informer, Picture };
    enum class Fallback { Channel, Group, Letter };

    std::optional<QString> title;
    std::optional<QString> pictureUrl;
    Avatar avatar = Avatar::Picture;
    // What a missing or broken picture gives way to.
    Fallback fallback = Fallback::Letter;
    QString letter;  // the title's first character in upper case, "?" without one
    bool groupTint = false;
    QString mainLine;
    std::optional<QString> secondLine;
    std::optional<QString> statusLine;
    // A direct chat's other user, whose presence line follows.
    std::optional<QString> presenceUserId;

    bool operator==(const ChatHeaderInfo&) const = default;
};

ChatHeaderInfo describeChatHeader(const ConversationEntity* conv, const std::optional<QString>& topicTitle,
                                  const AppLocalizations& texts);

// Where a tap on the header leads: channel settings for a channel's owner or admin, group
// settings for a group, the other user's profile otherwise; none when there is nowhere to go.
// Ids are escaped.
std::optional<QString> headerTapLocation(const ConversationEntity* conv);
QString groupSettingsLocation(const QString& conversationId);
QString channelSettingsLocation(const QString& conversationId);

// One entry of the header's menu.
struct ChatMenuEntry {
    QString value;  // "mute", "channel_settings", "channel_unsubscribe", "channel_delete"
    char32_t glyph = 0;
    QString text;
    bool danger = false;

    bool operator==(const ChatMenuEntry&) const = default;
};

std::vector<ChatMenuEntry> chatMenuEntries(const ConversationEntity* conv, const AppLocalizations& texts);

// What the transport badge shows: the state, and for a group mesh the visible and the other members.
struct BadgeSelection {
    TransportBadgeState state = TransportBadgeState::server;
    std::optional<int> visibleCount;
    std::optional<int> memberCount;

    bool operator==(const BadgeSelection&) const = default;
};

// The badge of conversation `conversationId` of `conversations` (the list as the state holder has
// it; a channel known only from its details counts as no conversation). While the realtime
// connection is up it is always the server; otherwise a direct chat is reachable over the mesh when
// the mesh sees its peer, and a group when at least one other member is visible.
BadgeSelection selectBadgeState(const std::vector<ConversationEntity>& conversations, const QString& conversationId,
                                const std::optional<QString>& currentUserId, const MeshStatus& mesh, bool connected);

// The mute durations of the sheet, in minutes, in order; none mutes until unmuted.
inline const std::vector<std::optional<int>> kMuteDurations{60, 480, 2880, std::nullopt};

}  // namespace zorva
