/*
 * Uploads attachments through the injected `upload` function and hands one finished SendMessage
 * per uploaded file to the `sink`. send() starts a detached coroutine that takes its files through
 * uploadAndSend() one by one, and sendNote() starts a separate one with its own progress. The
 * sender can be destroyed while an upload is awaited, so the coroutines hold a QPointer and check
 * it after each wait before they touch a member. `currentToken_` names the file upload that owns
 * the shared progress; an older upload must not write there. Failed files collect in `returned_`
 * until takeReturned() empties it.
 */
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"

#include "app/core/api/cancel_token.h"
#include "app/core/utils/async.h"
#include "app/features/messenger/domain/message_conventions.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAttachments, "zorva.messenger.attachments")

namespace zorva {

AttachmentSender::AttachmentSender(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

// Stops the upload that `currentToken_` names. A coroutine that resumes after the destruction
// finds its QPointer null and returns without using a member.
AttachmentSender::~AttachmentSender()
{
    if (currentToken_)
        currentToken_->cancel();
}

void AttachmentSender::send(std::vector<PendingFile> files, const QString& caption, std::optional<Reply> reply)
{
    if (files.empty())
        return;
    const QString trimmed = caption.trimmed();
    // A caption of blanks counts as none: "  " is trimmed to nothing and becomes nullopt.
    std::optional<QString> firstCaption = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    startDetached(run(std::move(files), std::move(firstCaption), std::move(reply)), QStringLiteral("[Attachments]"));
}

// The parameters are taken by value so that they live in the coroutine frame; the caller's
// variables are long gone when the first upload ends.
QCoro::Task<> AttachmentSender::run(std::vector<PendingFile> files, std::optional<QString> caption,
                                    std::optional<Reply> reply)
{
    QPointer<AttachmentSender> self(this);
    ++running_;
    for (size_t i = 0; i < files.size(); ++i) {
        // The caption is bound to the first file and does not move on. If the first of a, b, c
        // fails with the caption "hi", a is returned with "hi", b goes out without a caption but
        // with the reply, and c has neither.
        const std::optional<QString> fileCaption = i == 0 ? caption : std::nullopt;
        const bool sent = co_await uploadAndSend(files[i], fileCaption, reply);
        if (!self)
            co_return;
        // Of several files only the first one that goes out carries the reply.
        if (sent && reply) {
            reply.reset();
            emit replyUsed();
        }
    }
    --running_;
}

QCoro::Task<bool> AttachmentSender::uploadAndSend(PendingFile file, std::optional<QString> caption,
                                                  std::optional<Reply> reply)
{
    // A path that no longer exists ends here, before the token, the progress or a signal is
    // touched, and run() goes on with the next file.
    if (!QFileInfo::exists(file.path))
        co_return false;
    QPointer<AttachmentSender> self(this);
    // The token serves two ends: it cancels the upload, and its address tells this upload from the
    // others that share `progress_`.
    auto token = std::make_shared<CancelToken>();
    currentToken_ = token;
    setProgress(0.0);
    std::exception_ptr failure;
    ChunkedUploadResult result;
    try {
        QPointer<AttachmentSender> reporter(this);
        std::function<void(double)> onProgress = [reporter, token](double fraction) {
            // A report can arrive late. It counts only while the sender lives, this upload is
            // still the current one and it was not cancelled; otherwise it would overwrite the
            // progress of a newer upload or bring back a row just removed.
            if (reporter && reporter->currentToken_ == token && !token->isCancelled())
                reporter->setProgress(fraction);
        };
        result = co_await setup_.upload(file.path, file.name, token, onProgress);
    } catch (...) {
        // Kept for later, so that success and failure both pass the cleanup below.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // If a second send or cancelUpload() has replaced the token meanwhile, the progress is no
    // longer this upload's to clear.
    if (currentToken_ == token) {
        currentToken_.reset();
        setProgress(std::nullopt);
    }
    if (failure) {
        const std::optional<QString> text = attachments::uploadFailureText(failure);
        if (!text)
            co_return false;  // cancelled: silent, and the file is dropped as the user asked
        qCInfo(lcAttachments).noquote() << "[Attachments] upload failed:" << *text;
        // Stored before the signals, so that a slot calling takeReturned() at once finds the file.
        returned_.push_back({file, caption});
        emit uploadFailed(*text);
        emit filesReturned();
        co_return false;
    }

    // The kind read from the local path wins; the server's type fills in when there is none.
    const QString kind = file.mediaKind.value_or(result.fileType);
    std::function<QString(const QString&)> withReply;
    if (reply)
        withReply = [reply](const QString& content) {
            return conventions::buildReplyBody(reply->senderLabel, reply->quotedText, content);
        };
    SendMessage message;
    message.conversationId = setup_.conversationId;
    message.content = attachments::fileMessageContent(kind, caption, file.name, withReply);
    message.attachment.fileUrl = attachments::rewriteFileUrl(result.fileUrl, setup_.publicWebBaseUrl);
    message.attachment.fileName = file.name;
    message.attachment.fileSize = result.fileSize;
    message.attachment.fileType = kind;
    message.attachment.s3Key = result.s3Key;
    message.attachment.thumbnailSmallUrl = result.thumbnailSmallUrl;
    message.attachment.thumbnailMediumUrl = result.thumbnailMediumUrl;
    message.attachment.thumbnailLargeUrl = result.thumbnailLargeUrl;
    message.attachment.fileRecordId = result.fileRecordId;
    message.topicId = setup_.topicId;
    setup_.sink(std::move(message));
    co_return true;
}

// A note leaves `currentToken_` and `running_` alone, so cancelUpload() does not reach it and
// runningSends() does not count it.
void AttachmentSender::sendNote(Note note) { startDetached(runNote(std::move(note)), QStringLiteral("[Attachments]")); }

QCoro::Task<> AttachmentSender::runNote(Note note)
{
    QPointer<AttachmentSender> self(this);
    setNoteProgress(0.0);
    auto token = std::make_shared<CancelToken>();
    std::exception_ptr failure;
    ChunkedUploadResult result;
    try {
        QPointer<AttachmentSender> reporter(this);
        std::function<void(double)> onProgress = [reporter](double fraction) {
            if (reporter)
                reporter->setNoteProgress(fraction);
        };
        result = co_await setup_.upload(note.path, note.uploadName, token, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setNoteProgress(std::nullopt);
    if (failure) {
        // uploadFailureText() gives no text for a cancellation, but noteFailed needs one, hence
        // the fixed word.
        const QString text = attachments::uploadFailureText(failure).value_or(QStringLiteral("cancelled"));
        qCInfo(lcAttachments).noquote() << "[Attachments] note upload failed:" << text;
        emit noteFailed(note.fileType, text);
        co_return;
    }
    SendMessage message;
    message.conversationId = setup_.conversationId;
    message.content = note.content;
    message.attachment.fileUrl = result.fileUrl;
    message.attachment.fileName = note.uploadName;
    message.attachment.fileSize = result.fileSize;
    message.attachment.fileType = note.fileType;
    // Other kinds of note go out without thumbnail addresses, even if the result has some.
    if (note.fileType == QLatin1String("video_note")) {
        message.attachment.thumbnailSmallUrl = result.thumbnailSmallUrl;
        message.attachment.thumbnailMediumUrl = result.thumbnailMediumUrl;
    }
    message.topicId = setup_.topicId;
    setup_.sink(std::move(message));
    QFile::remove(note.path);
}

void AttachmentSender::setNoteProgress(std::optional<double> progress)
{
    // Equal values raise no signal. None and 0.0 differ, so the start of an upload is announced
    // even before the first byte.
    if (progress == noteProgress_)
        return;
    noteProgress_ = progress;
    emit noteProgressChanged();
}

void AttachmentSender::cancelUpload()
{
    if (currentToken_) {
        currentToken_->cancel();
        // Dropping the token at once makes late reports fail their check, and the resumed
        // coroutine then leaves the progress alone.
        currentToken_.reset();
    }
    setProgress(std::nullopt);
}

// The list is emptied in the same step, so a file is handed to one caller and a second call gets
// nothing.
std::vector<AttachmentSender::Returned> AttachmentSender::takeReturned() { return std::exchange(returned_, {}); }

void AttachmentSender::setProgress(std::optional<double> progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    emit progressChanged();
}

AttachmentSenders::AttachmentSenders(Factory factory) : factory_(std::move(factory)) {}

AttachmentSenders::~AttachmentSenders() = default;

AttachmentSender& AttachmentSenders::senderFor(const QString& conversationId, const std::optional<QString>& topicId)
{
    // The topic is part of the key: conversation "c1" with topic "t2" gives "c1:t2", and without a
    // topic just "c1", so the two have separate senders.
    const QString key = topicId ? conversationId + QLatin1Char(':') + *topicId : conversationId;
    auto& slot = senders_[key];
    if (!slot)
        slot = factory_(conversationId, topicId);
    // Entries are not removed here and the map holds pointers, so the reference stays valid while
    // later calls add senders.
    return *slot;
}

}  // namespace zorva
