#pragma once

#include "app/features/chat_room/presentation/chat_attach/attachment_rules.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/messenger_event.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

class QMimeData;

#include <functional>
#include <optional>
#include <vector>

namespace zorva {

class Clock;
class ComposerController;
class ImageCache;
class PendingStrip;
class PreparingRow;
class UploadRow;

// The chat room's attachments: the attach menu, the pickers, the pending files and their strip,
// the preparing and upload rows, shared files and contact cards. Sending goes through the
// conversation's AttachmentSender, which outlives the room; this part shows its progress and
// takes back the files whose upload failed. Lives as long as the room. UI thread only.
class ChatAttachments : public QObject {
    Q_OBJECT
public:
    // A gallery item as the picker hands it: its file and its title (empty when it has none).
    struct GalleryItem {
        QString path;
        QString title;
        bool isVideo = false;
    };

    // The platform's pickers; each answers what the user chose (nothing on cancel or failure).
    struct Pickers {
        std::function<QCoro::Task<QStringList>()> pickFiles;
        std::function<QCoro::Task<std::optional<QString>>()> takePhoto;
        std::function<QCoro::Task<std::vector<GalleryItem>>()> pickGallery;
    };

    struct Setup {
        // The room's screen: sheets and bars open over it, and nothing is touched once it is gone.
        QWidget* anchor = nullptr;
        QString conversationId;
        ComposerController* composer = nullptr;
        AttachmentSender* sender = nullptr;
        Pickers pickers;
        ImageCache* images = nullptr;
        // The conversations of the messenger's state, in its order.
        std::function<std::vector<ConversationEntity>()> conversations;
        // Receives the contact card's SendMessage.
        std::function<void(MessengerEvent)> sink;
        std::function<void()> showCreatePoll;
        // A transient bar on the error colour.
        std::function<void(const QString&)> showError;
        // The localized quote of a file message without a name.
        std::function<QString()> fileAttachmentText;
        // Sheets: a bottom sheet, a draggable one (initial, min, max fractions), and closing the
        // sheet that holds a content widget.
        std::function<void(QWidget*)> showSheet;
        std::function<void(QWidget*, double, double, double)> showDraggableSheet;
        std::function<void(QWidget*)> closeSheet;
        // The private folder a pasted picture is kept in until it is sent (PrivateTempFiles).
        QString tempRoot;
        // Milliseconds since the epoch, for the pasted picture's name.
        std::function<qint64()> nowMs;
        // Whether the user can write here now (a channel's subscriber cannot); drops need it.
        std::function<bool()> canWrite;
        // Bounds the look at files that come in.
        Clock* clock = nullptr;
    };

    explicit ChatAttachments(Setup setup, QObject* parent = nullptr);
    ~ChatAttachments() override;

    // The rows the room shows between the typing line and the composer, in this order.
    PendingStrip* strip() const { return strip_; }
    PreparingRow* preparingRow() const { return preparing_; }
    UploadRow* uploadRow() const { return upload_; }

    const std::vector<PendingFile>& pendingFiles() const { return pending_; }
    bool hasPending() const { return !pending_.empty(); }
    bool isPreparing() const { return preparing_count_ > 0; }

    void showAttachMenu();
    QCoro::Task<> pickFile();
    QCoro::Task<> pickFromCamera();
    QCoro::Task<> pickMediaFromGallery();
    void pickContact();
    void sendPendingAttachment();
    void cancelUpload();
    void cancelPendingAttachment(int index);
    // Takes the route's shared files and sends them after the next frame, without a caption.
    void addSharedFiles(const QVariantList& items);

    // Appends files (the pickers' results go through here).
    void addPending(std::vector<PendingFile> files);

    // Whether `data` (a drop, a paste) holds local files or a picture that would be attached. Asks
    // nothing of the disk: it runs for every move of a drag.
    static bool holdsFiles(const QMimeData* data);
    // Attaches what `data` holds: its local files (those that are regular files, once looked at), or
    // else its picture, kept as "pasted_<ms>.png"; false (nothing taken) for anything else, such as
    // text, which stays text.
    bool takeFiles(const QMimeData* data);
    // Files dropped anywhere on `target` (the room) are attached.
    void acceptDropsOn(QWidget* target);

signals:
    void pendingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshUpload();
    void takeBackReturned();
    void sendContactCard(const ConversationEntity& conversation, const QString& shownName);
    void setPreparing(bool on);
    // Every file from outside (picked, dropped, pasted, shared) comes in here: only regular files
    // join the pending ones, looked at off the UI thread; the rest are named on an error bar.
    // `sendAtOnce`: the files go without a tap and without a caption (shared files).
    QCoro::Task<> admit(std::vector<PendingFile> files, bool sendAtOnce = false);
    void send(const QString& caption, bool clearComposer);

    Setup setup_;
    QPointer<QWidget> anchor_;
    std::vector<PendingFile> pending_;
    int preparing_count_ = 0;
    PendingStrip* strip_;
    PreparingRow* preparing_;
    UploadRow* upload_;
    std::optional<QString> replyMessageId_;
};

}  // namespace zorva
