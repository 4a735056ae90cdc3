#pragma once

#include "app/features/chat_room/presentation/chat_attach/attachment_rules.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/domain/messenger_event.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class CancelToken;

// Sends the attachments of one conversation (or one topic of it): each send uploads its files
// strictly one after the other and adds one SendMessage per uploaded file. A send is committed
// once started: it belongs to the account, not to the room that started it, so it goes on after
// the room closed and every file goes out at most once. A file whose upload fails is kept, with
// its caption, until a room of the conversation takes it back into its pending strip.
//
// Two sends started one after the other run side by side and report into the same progress; the
// cancel action stops the upload started last. UI thread only.
class AttachmentSender : public QObject {
    Q_OBJECT
public:
    using Upload = std::function<QCoro::Task<ChunkedUploadResult>(
        QString path, QString name, std::shared_ptr<CancelToken> cancel, std::function<void(double)> onProgress)>;

    struct Setup {
        QString conversationId;
        std::optional<QString> topicId;
        Upload upload;
        // Receives SendMessage.
        std::function<void(MessengerEvent)> sink;
        // The public web base URL: the scheme and host uploaded files are served from.
        QString publicWebBaseUrl;
    };

    // The reply a send answers: it goes before the first message that is sent.
    struct Reply {
        std::optional<QString> senderLabel;
        QString quotedText;
        bool operator==(const Reply&) const = default;
    };

    // A file given back after its upload failed; `caption` is the one it was to carry.
    struct Returned {
        PendingFile file;
        std::optional<QString> caption;
        bool operator==(const Returned&) const = default;
    };

    explicit AttachmentSender(Setup setup, QObject* parent = nullptr);
    ~AttachmentSender() override;

    // Uploads and sends `files` in order; the trimmed `caption` goes with the first file only,
    // and only when it is not empty.
    void send(std::vector<PendingFile> files, const QString& caption, std::optional<Reply> reply);
    // A voice or video note: uploaded under `uploadName`, then sent with `content` and `fileType`,
    // its file address unchanged and without a reply; the local file is deleted once sent and
    // kept when the upload fails. Like every send it goes on after the room closed.
    struct Note {
        QString path;
        QString uploadName;
        QString content;
        QString fileType;
        bool operator==(const Note&) const = default;
    };
    void sendNote(Note note);
    // The fraction of the note upload in progress (video notes show it), none when none runs.
    std::optional<double> noteProgress() const { return noteProgress_; }

    // Stops the upload in progress, silently; the next files of its send still go.
    void cancelUpload();

    // The fraction of the upload in progress, none when no upload runs.
    std::optional<double> progress() const { return progress_; }
    int runningSends() const { return running_; }
    // The failed files waiting for a room, taken out.
    std::vector<Returned> takeReturned();

signals:
    void progressChanged();
    // An upload failed (not a cancellation); the text is the user's.
    void uploadFailed(const QString& text);
    // Failed files wait in takeReturned().
    void filesReturned();
    // A message carrying the send's reply went out: the composer's reply target is done.
    void replyUsed();
    void noteProgressChanged();
    // A note's upload failed; `fileType` says which kind of note, `text` the failure.
    void noteFailed(const QString& fileType, const QString& text);

private:
    QCoro::Task<> run(std::vector<PendingFile> files, std::optional<QString> caption, std::optional<Reply> reply);
    // True when a message went out.
    QCoro::Task<bool> uploadAndSend(PendingFile file, std::optional<QString> caption, std::optional<Reply> reply);
    void setProgress(std::optional<double> progress);
    QCoro::Task<> runNote(Note note);
    void setNoteProgress(std::optional<double> progress);

    Setup setup_;
    std::optional<double> progress_;
    std::optional<double> noteProgress_;
    std::shared_ptr<CancelToken> currentToken_;
    std::vector<Returned> returned_;
    int running_ = 0;
};

// The account's attachment senders, one per conversation and topic, made on first use. They live
// as long as the account scope, so that a send outlives the rooms.
class AttachmentSenders {
public:
    using Factory =
        std::function<std::unique_ptr<AttachmentSender>(QString conversationId, std::optional<QString> topicId)>;
    explicit AttachmentSenders(Factory factory);
    ~AttachmentSenders();

    AttachmentSender& senderFor(const QString& conversationId, const std::optional<QString>& topicId);

private:
    Factory factory_;
    std::map<QString, std::unique_ptr<AttachmentSender>> senders_;
};

}  // namespace zorva
