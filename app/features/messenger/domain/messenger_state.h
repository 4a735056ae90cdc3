#pragma once

#include "app/features/messenger/domain/user_search_entity.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zorva {

struct MessengerStateChange;

// What every messenger screen observes. The two long collections (the conversation list and the
// messages of each conversation) live in MessengerStore, which tells views row by row what
// changed; the state carries their revisions, so a new message changes one number here instead
// of copying and comparing every list.
struct MessengerState {
    std::uint64_t conversationsRevision = 0;
    std::uint64_t messagesRevision = 0;
    // Conversation id -> cursor of its next older page; none when there is no older page. A
    // conversation without an entry has not been opened.
    std::map<QString, std::optional<QString>> nextCursors;
    std::vector<UserSearchEntity> searchResults;
    bool isLoading = false;
    bool isConnected = false;
    // The last failure as the message key a screen shows ("error.general", "error.noConnection"...;
    // `localizedErrorMessage`), never an exception's or a server's text.
    std::optional<QString> error;
    std::optional<QString> newConversationId;
    std::optional<QString> currentUserId;
    // Typing key (conversation id, or conversation id ":" topic id) -> user id -> typing text.
    std::map<QString, std::map<QString, QString>> typingUsers;
    int missedCallsCount = 0;
    int pendingCalendarInvites = 0;
    std::optional<QString> socketError;
    // Conversations the server says do not exist or are not the user's (opened from a link, or
    // gone meanwhile): their room shows that, not an empty chat.
    std::set<QString> missingConversations;
    // Own messages the server refused ("temp_" ids): shown failed, sent again only by the user.
    std::set<QString> failedMessageIds;
    // Messages with an edit or a reaction of the user that the server has not answered yet:
    // shown pending, as an unsent message is.
    std::set<QString> awaitingMessageIds;

    bool operator==(const MessengerState&) const = default;

    // A copy with the given fields replaced; a clear flag wins over a value for the same field.
    MessengerState copyWith(const MessengerStateChange& change) const;
};

// The arguments of MessengerState::copyWith: a field left empty keeps its value.
struct MessengerStateChange {
    std::optional<std::uint64_t> conversationsRevision{};
    std::optional<std::uint64_t> messagesRevision{};
    std::optional<std::map<QString, std::optional<QString>>> nextCursors{};
    std::optional<std::vector<UserSearchEntity>> searchResults{};
    std::optional<bool> isLoading{};
    std::optional<bool> isConnected{};
    std::optional<QString> error{};
    std::optional<QString> newConversationId{};
    std::optional<QString> currentUserId{};
    std::optional<std::map<QString, std::map<QString, QString>>> typingUsers{};
    std::optional<int> missedCallsCount{};
    std::optional<int> pendingCalendarInvites{};
    std::optional<QString> socketError{};
    std::optional<std::set<QString>> missingConversations{};
    std::optional<std::set<QString>> failedMessageIds{};
    std::optional<std::set<QString>> awaitingMessageIds{};
    bool clearError = false;
    bool clearNewConversation = false;
    bool clearSocketError = false;
};

inline MessengerState MessengerState::copyWith(const MessengerStateChange& c) const
{
    MessengerState s = *this;
    auto take = [](auto& field, const auto& value) {
        if (value)
            field = *value;
    };
    take(s.conversationsRevision, c.conversationsRevision);
    take(s.messagesRevision, c.messagesRevision);
    take(s.nextCursors, c.nextCursors);
    take(s.searchResults, c.searchResults);
    take(s.isLoading, c.isLoading);
    take(s.isConnected, c.isConnected);
    if (c.error)
        s.error = c.error;
    if (c.newConversationId)
        s.newConversationId = c.newConversationId;
    if (c.currentUserId)
        s.currentUserId = c.currentUserId;
    take(s.typingUsers, c.typingUsers);
    take(s.missedCallsCount, c.missedCallsCount);
    take(s.pendingCalendarInvites, c.pendingCalendarInvites);
    if (c.socketError)
        s.socketError = c.socketError;
    take(s.missingConversations, c.missingConversations);
    take(s.failedMessageIds, c.failedMessageIds);
    take(s.awaitingMessageIds, c.awaitingMessageIds);
    if (c.clearError)
        s.error.reset();
    if (c.clearNewConversation)
        s.newConversationId.reset();
    if (c.clearSocketError)
        s.socketError.reset();
    return s;
}

}  // namespace zorva
