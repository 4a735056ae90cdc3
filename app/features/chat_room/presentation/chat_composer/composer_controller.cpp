/*
 * Turns edits of a text document into messenger events and stored drafts. Text changes arrive
 * through the document's contentsChanged signal in onTextChanged(), which reports typing-on and
 * restarts one-shot timers for typing-off and for the draft write. sendMessage() reads the same
 * document together with the reply target and the message being edited, passes the result to the
 * setup's sink and clears the document, which leads back into onTextChanged(). After close() a
 * send does nothing and text changes are ignored, so the last draft write and typing-off happen
 * inside close() itself.
 */
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"

#include "app/core/utils/clock.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/domain/message_conventions.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>

namespace zorva {

ComposerController::ComposerController(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), document_(new QTextDocument(this))
{
    Q_ASSERT(setup_.clock);
    // QPlainTextEdit::setDocument() accepts only a document that already has a
    // QPlainTextDocumentLayout, so the layout is set here, before a field can take the document.
    document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
    document_->setUndoRedoEnabled(true);
    // The stored draft is the starting text; restoring it is not a change (no typing event).
    if (setup_.drafts && setup_.draftOwner) {
        if (const auto draft = setup_.drafts->getDraft(setup_.draftOwner(), draftKey())) {
            document_->setPlainText(*draft);
            // lastDraft_ starts equal to the stored text, so a notification that brings the same
            // text back schedules no write.
            lastDraft_ = *draft;
        }
    }
    connect(document_, &QTextDocument::contentsChanged, this, &ComposerController::onTextChanged);
}

ComposerController::~ComposerController() { flushDraft(); }

QString ComposerController::text() const { return document_->toPlainText(); }

void ComposerController::setText(const QString& text)
{
    document_->setPlainText(text);
    emit textReplaced();
}

QString ComposerController::draftKey() const
{
    // Without a topic the key is the conversation id alone; conversation c1 with topic t1 gives
    // c1:t1, so both keep separate drafts.
    return setup_.topicId ? setup_.conversationId + QLatin1Char(':') + *setup_.topicId : setup_.conversationId;
}

void ComposerController::sendMessage()
{
    if (closed_)
        return;
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty())
        return;
    if (!fitsOnWire(trimmed))
        return;
    if (editingMessage_) {
        const MessageEntity edited = *editingMessage_;
        // An edit returns before the typing, reply and scroll steps below: typing-off is left to
        // the idle timer, and a reply picked during the edit stays for the next message.
        setup_.sink(EditMessage{edited.conversationId, edited.id, trimmed});
        clearText();
        cancelEditing();
        return;
    }
    QString content = trimmed;
    if (replyTo_) {
        const QString fileText = setup_.fileAttachmentText ? setup_.fileAttachmentText() : QStringLiteral("📎 File");
        content =
            conventions::buildReplyBody(replySenderName_, conventions::quotedTextOf(*replyTo_, fileText), trimmed);
    }
    // The quote makes the content longer, so a text that passed alone is checked again with it;
    // returning here keeps text and reply as they were.
    if (replyTo_ && !fitsOnWire(content))
        return;
    SendMessage send;
    send.conversationId = setup_.conversationId;
    send.content = content;
    send.topicId = setup_.topicId;
    setup_.sink(std::move(send));
    if (isTyping_)
        stopTyping();
    clearText();
    cancelReply();
    scrollTimer_ = setup_.clock->startTimer(kScrollDelay, false, [this] {
        if (setup_.scrollToNewest)
            setup_.scrollToNewest();
    });
}

bool ComposerController::fitsOnWire(const QString& content)
{
    if (!setup_.fitsOnWire || setup_.fitsOnWire(content))
        return true;
    if (setup_.tooLong)
        setup_.tooLong();
    return false;
}

void ComposerController::setReply(const MessageEntity& message, const std::optional<QString>& senderName)
{
    replyTo_ = message;
    replySenderName_ = senderName;
    emit replyChanged();
}

void ComposerController::startEditing(const MessageEntity& message)
{
    editingMessage_ = message;
    const bool hadReply = replyTo_.has_value();
    replyTo_.reset();
    replySenderName_.reset();
    if (hadReply)
        emit replyChanged();
    emit editingChanged();
    setText(message.content);
}

void ComposerController::cancelReply()
{
    if (!replyTo_ && !replySenderName_)
        return;
    replyTo_.reset();
    replySenderName_.reset();
    emit replyChanged();
}

void ComposerController::cancelEditing()
{
    const bool was = editingMessage_.has_value();
    editingMessage_.reset();
    clearText();
    if (was)
        emit editingChanged();
}

void ComposerController::clearText()
{
    if (document_->isEmpty())
        return;
    document_->clear();
    emit textReplaced();
}

void ComposerController::onTextChanged()
{
    if (closed_)
        return;
    const QString current = text();
    // Equal texts (a change notification without a new text) need no second write.
    if (current != lastDraft_) {
        lastDraft_ = current;
        pendingDraft_ = current;
        // A new timer replaces the one still running, so the write waits for a pause: changes at
        // 0, 200 and 400 ms give one write at 700 ms with the last text.
        draftTimer_ = setup_.clock->startTimer(kDraftWriteDelay, false, [this] { flushDraft(); });
    }
    if (!current.isEmpty() && !isTyping_) {
        isTyping_ = true;
        setup_.sink(SendTyping{setup_.conversationId, true});
    }
    // Also restarted when a send has just cleared the text; the callback then finds isTyping_ off
    // and sends nothing.
    typingTimer_ = setup_.clock->startTimer(kTypingIdle, false, [this] {
        if (isTyping_)
            stopTyping();
    });
}

void ComposerController::stopTyping()
{
    isTyping_ = false;
    typingTimer_.reset();
    setup_.sink(SendTyping{setup_.conversationId, false});
}

void ComposerController::flushDraft()
{
    draftTimer_.reset();
    if (!pendingDraft_)
        return;
    const QString text = *pendingDraft_;
    pendingDraft_.reset();
    if (setup_.drafts && setup_.draftOwner)
        setup_.drafts->saveDraft(setup_.draftOwner(), draftKey(), text);
}

void ComposerController::close()
{
    if (closed_)
        return;
    if (isTyping_)
        stopTyping();
    flushDraft();
    closed_ = true;
    typingTimer_.reset();
    scrollTimer_.reset();
}

}  // namespace zorva
