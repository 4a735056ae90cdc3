#pragma once

#include "app/core/utils/clock.h"

#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_event.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace zorva {

class MessageDraftService;

// The chat room's composer without its widgets: the text being written (a QTextDocument the
// input field edits), the reply target, the message being edited, the typing state and the
// draft of the conversation.
//
// - Every change of the text stores the draft under `draftKey()` (a blank text deletes it) and
//   drives the typing events: one typing-on per burst, typing-off 3 s after the last change, at
//   once when a message is sent, and on close().
// - Sending hands the trimmed text to the messenger as `SendMessage` (with the reply quote in
//   front while replying) or as `EditMessage` while editing; nothing is sent for a blank text, nor
//   for one larger than the server takes (the text stays, `tooLong` is called).
// - The draft reaches the box off the keystroke path: the newest text is written once typing
//   pauses (kDraftWriteDelay), and at once on flushDraft(), close() and destruction, so the last
//   text is never lost when the room closes.
// UI thread only.
class ComposerController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingIdle{3000};
    static constexpr std::chrono::milliseconds kScrollDelay{50};
    static constexpr std::chrono::milliseconds kDraftWriteDelay{300};

    struct Setup {
        QString conversationId;
        std::optional<QString> topicId;
        // Where drafts live, and whose they are (the signed-in user's id; empty stores nothing).
        MessageDraftService* drafts = nullptr;
        std::function<QString()> draftOwner;
        Clock* clock = nullptr;
        // Receives SendMessage, EditMessage and SendTyping.
        std::function<void(MessengerEvent)> sink;
        // The localized quote of a file message without a name ("📎 File").
        std::function<QString()> fileAttachmentText;
        // Called 50 ms after a new message went out; the list goes back to the newest message.
        std::function<void()> scrollToNewest;
        // Whether a message with this content would go out (the server's frame limit); absent:
        // always. One that would not is neither sent nor cleared: `tooLong` tells the user.
        std::function<bool(const QString& content)> fitsOnWire;
        std::function<void()> tooLong;
    };

    explicit ComposerController(Setup setup, QObject* parent = nullptr);
    ~ComposerController() override;

    // The composer's text; the input field edits this document.
    QTextDocument* document() const { return document_; }
    QString text() const;
    // Replaces the whole text (a change like any other); the field puts its caret at the end.
    void setText(const QString& text);

    QString draftKey() const;
    const std::optional<MessageEntity>& replyTo() const { return replyTo_; }
    const std::optional<QString>& replySenderName() const { return replySenderName_; }
    const std::optional<MessageEntity>& editingMessage() const { return editingMessage_; }
    bool isTyping() const { return isTyping_; }

    void sendMessage();
    void setReply(const MessageEntity& message, const std::optional<QString>& senderName);
    void startEditing(const MessageEntity& message);
    void cancelReply();
    void cancelEditing();

    // The listener of every change of the text.
    void onTextChanged();

    // Writes a draft that is still waiting for its write.
    void flushDraft();
    // The room closes: typing-off when typing is on, the draft written, timers stopped.
    void close();

signals:
    void replyChanged();
    void editingChanged();
    // The text was replaced as a whole (an edit began, a send cleared it).
    void textReplaced();

private:
    // False, after telling the user, when the content is larger than the server takes.
    bool fitsOnWire(const QString& content);
    void clearText();
    void stopTyping();

    Setup setup_;
    QTextDocument* document_;
    std::optional<MessageEntity> replyTo_;
    std::optional<QString> replySenderName_;
    std::optional<MessageEntity> editingMessage_;
    bool isTyping_ = false;
    bool closed_ = false;
    std::unique_ptr<ClockTimer> typingTimer_;
    std::unique_ptr<ClockTimer> scrollTimer_;
    std::unique_ptr<ClockTimer> draftTimer_;
    std::optional<QString> pendingDraft_;
    QString lastDraft_;
};

}  // namespace zorva
