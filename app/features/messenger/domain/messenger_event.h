/*
 * Gives the messenger one closed set of inputs: plain aggregates gathered in the MessengerEvent
 * variant, so that a single value can carry a user's request or news arriving from outside. The
 * structs hold data and equality only; what an event causes is decided by whoever visits the
 * variant. Equality is memberwise except in ForwardMessage and TypingReceived, which compare only
 * part of their fields. Being aggregates, they can be filled by position, so the order of fields
 * is part of their contract. A new event needs its struct, a place in the variant and a new count
 * in the assertion below it.
 */
#pragma once

#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zorva {

// The events of MessengerBloc, in the order their handlers are registered. Plain values.
// Connects with the stored access token; `userId` is the signed-in user when known.
struct ConnectMessenger {
    // Stays empty when the caller does not know the user yet, which is distinct from an empty
    // string.
    std::optional<QString> userId;
    bool operator==(const ConnectMessenger&) const = default;
};
struct DisconnectMessenger {
    bool operator==(const DisconnectMessenger&) const = default;
};
struct LoadConversations {
    // A refresh behind the scenes (after received messages): the list stays as it is until the
    // answer, with no loading flag raised and lowered around it.
    bool quiet = false;
    bool operator==(const LoadConversations&) const = default;
};
struct OpenConversation {
    QString conversationId;
    // Without a topic this is nullopt, and equality tells it apart: opening "c1" and opening "c1"
    // at topic "t1" are different events.
    std::optional<QString> topicId;
    bool operator==(const OpenConversation&) const = default;
};
struct SendMessage {
    QString conversationId;
    QString content;
    // The empty initialisers let a plain text message be written as {conversationId, content},
    // leaving attachment and topic at their defaults.
    MessageAttachment attachment{};
    std::optional<QString> topicId{};
    bool operator==(const SendMessage&) const = default;
};
struct MessageReceived {
    MessageEntity message;
    bool operator==(const MessageReceived&) const = default;
};
struct LoadMoreMessages {
    QString conversationId;
    bool operator==(const LoadMoreMessages&) const = default;
};
struct SearchUsers {
    QString query;
    bool operator==(const SearchUsers&) const = default;
};
struct StartConversationWith {
    QString userId;
    bool operator==(const StartConversationWith&) const = default;
};
struct ClearNewConversation {
    bool operator==(const ClearNewConversation&) const = default;
};
// A call invitation arrived: its card goes into the conversation's messages.
struct CallInviteCardReceived {
    QJsonObject payload;
    bool operator==(const CallInviteCardReceived&) const = default;
};
// The pending invitation is over: every invitation card goes.
struct CallInviteCardsRemoved {
    bool operator==(const CallInviteCardsRemoved&) const = default;
};
struct MessageUpdated {
    QString id;
    // Three states each: nullopt leaves the flag as it was, while false is a real value. {"m1",
    // nullopt, true} reports only that "m1" was read.
    std::optional<bool> isDelivered, isRead, isEdited;
    std::optional<QString> content{};
    bool operator==(const MessageUpdated&) const = default;
};
struct MessagesRead {
    QString conversationId;
    QStringList messageIds;
    bool operator==(const MessagesRead&) const = default;
};
struct MarkConversationRead {
    QString conversationId;
    bool operator==(const MarkConversationRead&) const = default;
};
struct MuteConversation {
    QString conversationId;
    // Equality keeps nullopt and 0 apart, so a mute without a duration must be passed as nullopt,
    // not as zero minutes.
    std::optional<int> durationMinutes;
    bool operator==(const MuteConversation&) const = default;
};
struct UnmuteConversation {
    QString conversationId;
    bool operator==(const UnmuteConversation&) const = default;
};
struct ForwardMessage {
    MessageEntity message;
    QString conversationId;
    bool operator==(const ForwardMessage& o) const
    {
        // Compares the message by id alone, so two forwards of "m1" to "c1" are equal even if the
        // content was edited between them.
        return message.id == o.message.id && conversationId == o.conversationId;
    }
};
struct EditMessage {
    QString conversationId;
    QString messageId;
    QString content;
    bool operator==(const EditMessage&) const = default;
};
struct DeleteMessage {
    QString conversationId;
    QString messageId;
    bool forAll = false;
    bool operator==(const DeleteMessage&) const = default;
};
struct MessageDeleted {
    // The message id comes first here, but second in DeleteMessage. Both are QString, so swapped
    // positional arguments would compile unnoticed.
    QString messageId;
    QString conversationId;
    bool operator==(const MessageDeleted&) const = default;
};
struct TypingReceived {
    QString conversationId;
    QString userId;
    std::optional<QString> userName{};
    bool isTyping = false;
    std::optional<QString> typingText, topicId;
    bool operator==(const TypingReceived& o) const
    {
        // The name, typing text and topic are left out: two events for the same user and
        // conversation with the same isTyping are equal even when their topics differ. Code that
        // drops equal events would lose such a change.
        return conversationId == o.conversationId && userId == o.userId && isTyping == o.isTyping;
    }
};
struct SendTyping {
    QString conversationId;
    bool isTyping = false;
    bool operator==(const SendTyping&) const = default;
};
struct ReactToMessage {
    QString conversationId;
    QString messageId;
    QString emoji;
    bool operator==(const ReactToMessage&) const = default;
};
struct ReactionUpdated {
    // As in MessageDeleted, the message id leads, whereas ReactToMessage starts with the
    // conversation.
    QString messageId;
    QString conversationId;
    QList<QJsonObject> reactions;
    bool operator==(const ReactionUpdated&) const = default;
};
struct LoadBadgeCounts {
    bool operator==(const LoadBadgeCounts&) const = default;
};
struct UpdateBadgeCounts {
    // A count that is nullopt was not supplied, while 0 is a count of none; {0, nullopt} speaks
    // only of missed calls.
    std::optional<int> missedCallsCount, pendingCalendarInvites;
    bool operator==(const UpdateBadgeCounts&) const = default;
};
struct SocketErrorReceived {
    QString message;
    bool operator==(const SocketErrorReceived&) const = default;
};
struct ClearSocketError {
    bool operator==(const ClearSocketError&) const = default;
};
struct MeshMessageReceived {
    QString conversationId;
    QString senderId;
    QString content;
    Instant sentAt;
    bool operator==(const MeshMessageReceived&) const = default;
};
struct MeshMessageSent {
    // Five strings in a row: the compiler cannot notice two swapped in positional initialisation,
    // so keep this order in step with the places that build the event.
    QString id, conversationId, peer, clientTempId, content;
    Instant sentAt;
    bool operator==(const MeshMessageSent&) const = default;
};
struct SyncMessagesRequested {
    bool operator==(const SyncMessagesRequested&) const = default;
};
// The server refused an own message for good: it is marked failed in its chat, never sent again
// by itself.
struct MessageRefused {
    QString conversationId, clientTempId, message;
    bool operator==(const MessageRefused&) const = default;
};
// The user sends a failed message again, under the id it had.
struct RetryMessage {
    QString conversationId, messageId;
    bool operator==(const RetryMessage&) const = default;
};

using MessengerEvent =
    std::variant<ConnectMessenger, DisconnectMessenger, LoadConversations, OpenConversation, SendMessage,
                 MessageReceived, LoadMoreMessages, SearchUsers, StartConversationWith, ClearNewConversation,
                 CallInviteCardReceived, CallInviteCardsRemoved, MessageUpdated, MessagesRead, MarkConversationRead,
                 MuteConversation, UnmuteConversation, ForwardMessage, EditMessage, DeleteMessage, MessageDeleted,
                 TypingReceived, SendTyping, ReactToMessage, ReactionUpdated, LoadBadgeCounts, UpdateBadgeCounts,
                 SocketErrorReceived, ClearSocketError, MeshMessageReceived, MeshMessageSent, SyncMessagesRequested,
                 MessageRefused, RetryMessage>;

// Catches an alternative added or removed without updating the count, but not a reordering. Order
// matters to index(), which runs from 0 for ConnectMessenger to 33 for RetryMessage, and a
// default-constructed MessengerEvent holds the first alternative, a ConnectMessenger without a
// user.
static_assert(std::variant_size_v<MessengerEvent> == 34);

}  // namespace zorva
