#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_event.h"
#include "app/features/messenger/domain/participant_cursor.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zorva {

class MessageFileSaver;

// What the bubble knows of the message its actions concern.
struct BubbleContext {
    MessageEntity message;
    bool isMe = false;
    // The server refused it; the room sends it again through `onRetry`.
    bool failed = false;
    std::function<void()> onRetry;
    std::function<void()> onReply;
    std::function<void()> onEdit;
    std::function<void(QString emoji)> onReact;
    std::optional<QString> currentUserId;
    std::vector<MessageEntity> allMessages;
    std::vector<ParticipantCursor> readCursors;
};

// The message actions of the chat room: the actions sheet and what its rows open (delete
// confirmation, forward picker, message info) or do (copy, save). Sheets are shown through the
// presenter; a row closes its sheet before it acts. UI thread only.
class MessageActionsController : public QObject {
    Q_OBJECT
public:
    struct Presenter {
        // A modal bottom sheet holding `content`.
        std::function<void(QWidget* content)> showSheet;
        // A draggable sheet: 60 % of the window at first, between 40 % and 90 %.
        std::function<void(QWidget* content)> showDraggableSheet;
        // Closes the sheet that holds `content`.
        std::function<void(QWidget* content)> close;
    };
    struct Setup {
        QWidget* anchor = nullptr;
        std::function<void(MessengerEvent)> sink;
        // The forward targets: the state's conversations through the recipient filter.
        std::function<std::vector<ConversationEntity>()> recipients;
        std::function<bool()> isConnected;
        // POST "/messenger/saved": the saved-messages conversation id, or none.
        std::function<QCoro::Task<std::optional<QString>>()> savedConversation;
        std::function<void(QString location)> push;
        std::function<void(QString text, std::chrono::milliseconds shownFor, bool error)> showBar;
        std::function<void(QString text)> copyToClipboard;
        std::function<QColor(QString)> ringColor;
        MessageFileSaver* saver = nullptr;
        Presenter presenter;
    };

    explicit MessageActionsController(Setup setup, QObject* parent = nullptr);

    void showMessageActions(const BubbleContext& context);
    void showDeleteConfirm(const BubbleContext& context);
    void showForwardPicker(const BubbleContext& context);
    void showMessageInfo(const BubbleContext& context);
    void copy(const BubbleContext& context);
    void saveFile(const BubbleContext& context);

    void deleteMessage(const MessageEntity& message, bool forAll);
    void forwardTo(const MessageEntity& message, const QString& conversationId);
    QCoro::Task<> forwardToSaved(MessageEntity message);

private:
    Setup setup_;
};

}  // namespace zorva
