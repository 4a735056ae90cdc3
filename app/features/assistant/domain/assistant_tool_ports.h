#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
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

// What a tool that acts for the user would do, as its question to the user says it.
enum class AssistantConfirmKind {
    call,
    sendMessage,
    forwardMessage,
    react,
    deleteMessage,
    contactRequest,
    acceptContact,
    rejectContact,
    removeContact,
    blockContact,
    unblockContact,
    createGroup,
    addMember,
    removeMember,
    sendMail,
    mailAppPassword,
    deleteNote,
    inviteToEvent,
    deleteEvent,
    updateProfile,
    changeSection,
    deleteSection,
    endDeviceSession,
    biometricsOff,
    askAnalyst,
    agentTask,
    featureOn,
    featureOff,
    replyNotification,
    webSearch,
};

// The price of a paid tool as the wallet's price book states it, and the balance it is paid
// from, both as the server wrote them.
struct AssistantCharge {
    QString featureKey;
    QString unit;
    QString costUsdPerUnit;
    QString markupMultiplier;
    QString balanceMicroZrv;
    bool operator==(const AssistantCharge&) const = default;
};

// The question a tool asks before it acts. Whom or what it reaches comes from the app's own data
// (the server's record of the conversation, the user, the request, the mail, the session), never
// from a name the model gave; only `detail` carries the model's words, as what would be sent.
struct AssistantConfirmation {
    AssistantConfirmKind kind = AssistantConfirmKind::sendMessage;
    // The display name, mail address, title, section type or feature key the sentence names.
    QString subject;
    // A second name where the sentence has one: the group of a member, a mail's subject, the
    // members of a new group.
    QString context;
    // The subject's picture.
    std::optional<QString> avatarUrl;
    // The conversation is the user's own saved messages.
    bool toSelf = false;
    // What would be sent or done, as the model wrote it.
    QString detail;
    // Named values that would change (a profile field and its new value).
    QList<QPair<QString, QString>> changes;
    std::optional<AssistantCharge> charge;
    bool operator==(const AssistantConfirmation&) const = default;
};

// Answers true only when the user agreed; a declined or closed prompt, or a session that ended,
// answers false.
using AssistantConfirm = std::function<QCoro::Task<bool>(AssistantConfirmation)>;

}  // namespace zorva
