#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zorva {

// What the assistant's tools do in the messenger: its realtime sends and what its state holder
// knows of the signed-in user and the loaded messages. The messenger's module side implements it.
class AssistantMessengerPort {
public:
    virtual ~AssistantMessengerPort() = default;
    // Whether the realtime connection is up now.
    virtual bool isConnected() const = 0;
    // The realtime "message" event {conversationId, content, origin?}; nothing is awaited.
    virtual void sendMessage(const QString& conversationId, const QString& content,
                             const std::optional<QString>& origin) = 0;
    virtual void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // The loaded messages of a conversation, oldest first (empty when none are loaded).
    virtual std::vector<MessageEntity> messages(const QString& conversationId) const = 0;
    // Removes the message at once, tells the server ("delete_message") and reloads the list.
    virtual void deleteMessage(const QString& conversationId, const QString& messageId, bool forAll) = 0;
};

// Notifications that other applications posted on the device, as the tools read and answer them.
class AssistantDeviceNotificationsPort {
public:
    virtual ~AssistantDeviceNotificationsPort() = default;
    // Fails where the device has no notification listener (the desktop).
    virtual QCoro::Task<bool> isGranted() = 0;
    // The matching notifications, each in its tool form.
    virtual QCoro::Task<QList<OrderedJson>> recent(std::optional<QString> app, std::optional<QString> sender,
                                                   int sinceMinutes, int limit) = 0;
    // Fails (with the refusal's text form) unless the reply went out.
    virtual QCoro::Task<> reply(QString key, QString text) = 0;
};

// What a tool that acts on the user's behalf asks the user before it runs: the tool, whom or
// what it reaches, and the text it would send.
struct AssistantConfirmation {
    QString action;
    QString target;
    QString text;
    bool operator==(const AssistantConfirmation&) const = default;
};

// Answers true only when the user agreed; a declined or closed prompt, or a session that ended,
// answers false.
using AssistantConfirm = std::function<QCoro::Task<bool>(AssistantConfirmation)>;

}  // namespace zorva
