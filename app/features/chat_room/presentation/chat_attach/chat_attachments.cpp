/*
 * Gathers files from pickers, drops, pastes and shares into one pending list, mirrors that list in
 * the strip of tiles, and hands it to the conversation's sender. Paths from outside pass through
 * admit, which has them inspected in a coroutine before addPending appends them; a pasted picture
 * the app wrote itself and files the sender gives back skip that look. A change to the list is
 * followed by refresh, which updates the strip and signals the room. Sending empties the list, and
 * a failed upload puts its files back into it. Coroutines hold a QPointer to this object and test
 * it after a wait, because the room can close meanwhile.
 */
#include "app/features/chat_room/presentation/chat_attach/chat_attachments.h"

#include "app/core/files/incoming_file_refusal.h"
#include "app/core/files/incoming_files.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_widgets.h"
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/l10n/app_localizations.h"

#include <QBuffer>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace zorva {

ChatAttachments::ChatAttachments(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), anchor_(setup_.anchor)
{
    PendingStrip::Hooks hooks;
    // The strip's hooks come back into this object, so the strip never edits the list itself; it
    // is redrawn from pending_ afterwards.
    hooks.onCancelAll = [this] {
        pending_.clear();
        refresh();
    };
    hooks.onRemove = [this](int index) { cancelPendingAttachment(index); };
    hooks.onAdd = [this] { showAttachMenu(); };
    strip_ = new PendingStrip(std::move(hooks));
    strip_->hide();
    preparing_ = new PreparingRow;
    preparing_->hide();
    upload_ = new UploadRow([this] { cancelUpload(); });
    upload_->hide();

    if (AttachmentSender* sender = setup_.sender) {
        connect(sender, &AttachmentSender::progressChanged, this, &ChatAttachments::refreshUpload);
        connect(sender, &AttachmentSender::uploadFailed, this, [this](const QString& text) {
            if (anchor_ && setup_.showError)
                setup_.showError(text);
        });
        connect(sender, &AttachmentSender::filesReturned, this, &ChatAttachments::takeBackReturned);
        connect(sender, &AttachmentSender::replyUsed, this, [this] {
            // Only the reply this room handed to the send; a reply chosen since stays.
            const auto& reply = setup_.composer ? setup_.composer->replyTo() : std::nullopt;
            // Example: a reply to message 7 was sent and the user has since picked message 9. The
            // ids differ, so the reply to 9 stays in the composer.
            if (reply && replyMessageId_ && reply->id == *replyMessageId_)
                setup_.composer->cancelReply();
            replyMessageId_.reset();
        });
        // A room opened again picks up what an earlier one left: the upload under way and the
        // files that failed meanwhile.
        refreshUpload();
        takeBackReturned();
    }
}

ChatAttachments::~ChatAttachments() = default;

// Must follow each change of pending_, since the strip keeps no link to the list. An emptied list
// just hides the strip without passing it the empty vector; the signal goes out in both cases.
void ChatAttachments::refresh()
{
    strip_->setVisible(!pending_.empty());
    if (!pending_.empty())
        strip_->setFiles(pending_);
    emit pendingChanged();
}

void ChatAttachments::refreshUpload()
{
    // No value means no upload is under way and hides the row. A progress of 0.0 is still a value,
    // so the row is visible before anything has been sent.
    const std::optional<double> progress = setup_.sender ? setup_.sender->progress() : std::nullopt;
    upload_->setVisible(progress.has_value());
    if (progress)
        upload_->setProgress(*progress);
}

void ChatAttachments::takeBackReturned()
{
    if (!setup_.sender)
        return;
    // Returning on an empty result matters for the constructor's call: without it each opened room
    // would emit pendingChanged for nothing.
    std::vector<AttachmentSender::Returned> returned = setup_.sender->takeReturned();
    if (returned.empty())
        return;
    for (const AttachmentSender::Returned& r : returned) {
        pending_.push_back(r.file);
        // The caption comes back to an empty composer; text typed since is not overwritten.
        if (r.caption && setup_.composer && setup_.composer->text().trimmed().isEmpty())
            setup_.composer->setText(*r.caption);
    }
    refresh();
}

void ChatAttachments::addPending(std::vector<PendingFile> files)
{
    // When admit refuses every file it arrives here with an empty list, and no pendingChanged is
    // emitted.
    if (files.empty())
        return;
    for (PendingFile& file : files)
        pending_.push_back(std::move(file));
    refresh();
}

namespace {

// The dropped or pasted addresses of this machine's files; web addresses are none. What each is
// (a folder, a FIFO) is looked at off the UI thread when they are taken.
QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

}  // namespace

bool ChatAttachments::holdsFiles(const QMimeData* data)
{
    // Local paths count here whatever they point to, so a dragged folder is accepted and turned
    // down later in admit.
    return data && (!localFiles(data).isEmpty() || data->hasImage());
}

// True means the data was consumed, not that a file joined the list: inspection is still running
// when this returns, and a refused file is reported from there.
bool ChatAttachments::takeFiles(const QMimeData* data)
{
    const QStringList files = localFiles(data);
    std::vector<PendingFile> taken;
    for (const QString& path : files)
        taken.push_back(PendingFile::fromPath(path));
    // The picture is a fallback. Data that carries both a local file and an image attaches the
    // file, not a second copy as PNG.
    if (taken.empty() && data && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return false;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return false;
        // With a clock value of 1700000000000 the file is named "pasted_1700000000000.png".
        const qint64 now = setup_.nowMs ? setup_.nowMs() : QDateTime::currentMSecsSinceEpoch();
        QString error;
        const QString path =
            PrivateTempFiles(setup_.tempRoot).write(QStringLiteral("pasted_%1.png").arg(now), png, &error);
        if (path.isEmpty()) {
            if (setup_.showError)
                setup_.showError(error);
            // Still true after a failed write: the data was a picture and the user has been told,
            // so the caller must not go on to treat it as something else.
            return true;
        }
        // The app's own file, written just now.
        addPending({PendingFile::fromPath(path)});
        return true;
    }
    if (taken.empty())
        return false;
    startDetached(admit(std::move(taken)), QStringLiteral("[Attachments]"));
    return true;
}

// The files are taken by value so that they live in the coroutine's frame across the wait. An
// empty list ends before the preparing row is touched.
QCoro::Task<> ChatAttachments::admit(std::vector<PendingFile> files, bool sendAtOnce)
{
    if (files.empty())
        co_return;
    QPointer<ChatAttachments> self(this);
    QStringList paths;
    for (const PendingFile& file : files)
        paths << file.path;
    // A part built without a clock (a developer gallery) waits on the system's.
    Clock& clock = setup_.clock ? *setup_.clock : Clock::system();
    setPreparing(true);
    const std::vector<IncomingFile> verdicts = co_await incoming_files::inspectAll(paths, clock);
    // Members may be read again only after this test; the local copies of paths and files stay
    // valid either way.
    if (!self)
        co_return;
    setPreparing(false);
    std::vector<PendingFile> taken;
    std::vector<IncomingFile> refused;
    // Verdicts are matched to files by position. With A, B, C and B refused, taken becomes A, C in
    // their old order and refused holds B.
    for (size_t i = 0; i < files.size() && i < verdicts.size(); ++i) {
        if (verdicts[i].accepted())
            taken.push_back(std::move(files[i]));
        else
            refused.push_back(verdicts[i]);
    }
    if (!refused.empty() && anchor_ && setup_.showError)
        if (const AppLocalizations* t = AppLocalizations::of(anchor_))
            setup_.showError(incomingFilesRefusal(*t, refused));
    addPending(std::move(taken));
    if (!sendAtOnce || pending_.empty())
        co_return;
    // Shared files go without a tap, and without a caption: a draft in the composer stays there.
    QTimer::singleShot(0, this, [this] {
        // The event loop has run since the timer was set, so the list may have been emptied by a
        // cancel or a send. Passing false leaves the composer's text alone.
        if (anchor_ && !pending_.empty())
            send(QString(), false);
    });
}

void ChatAttachments::acceptDropsOn(QWidget* target)
{
    // Both calls are needed: Qt delivers drag events to a widget that accepts drops, and the
    // filter then sees them before the widget does.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool ChatAttachments::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. An unset
        // canWrite counts as permission.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!holdsFiles(drag->mimeData()) || (setup_.canWrite && !setup_.canWrite()))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Permission is asked again at the drop, and before takeFiles, because takeFiles already
        // starts attaching.
        if ((setup_.canWrite && !setup_.canWrite()) || !takeFiles(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

void ChatAttachments::setPreparing(bool on)
{
    // A count rather than a flag, because waits can overlap: with a picker open and a drop being
    // inspected it is 2, and the row stays until both have ended. Each true needs one matching
    // false.
    preparing_count_ = std::max(0, preparing_count_ + (on ? 1 : -1));
    preparing_->setVisible(preparing_count_ > 0);
}

void ChatAttachments::showAttachMenu()
{
    if (!anchor_ || !setup_.showSheet)
        return;
    // The callback needs the menu's address before the constructor has returned it, so it captures
    // a heap-allocated QPointer that is filled in just afterwards. The QPointer turns null once
    // the menu is gone.
    QPointer<QWidget>* holder = new QPointer<QWidget>;
    auto* content = new AttachMenu(
        [this, holder](AttachMenu::Item item) {
            if (*holder && setup_.closeSheet)
                setup_.closeSheet(*holder);
            switch (item) {
            case AttachMenu::Item::PhotoVideo:
                startDetached(pickMediaFromGallery(), QStringLiteral("[Attachments]"));
                break;
            case AttachMenu::Item::Camera: startDetached(pickFromCamera(), QStringLiteral("[Attachments]")); break;
            case AttachMenu::Item::File: startDetached(pickFile(), QStringLiteral("[Attachments]")); break;
            case AttachMenu::Item::Contact: pickContact(); break;
            case AttachMenu::Item::Poll:
                if (setup_.showCreatePoll)
                    setup_.showCreatePoll();
                break;
            }
        },
        anchor_);
    *holder = content;
    // The holder belongs to no object, so it is freed with the content widget; the callback must
    // not run after that.
    connect(content, &QObject::destroyed, this, [holder] { delete holder; });
    setup_.showSheet(content);
}

QCoro::Task<> ChatAttachments::pickFile()
{
    QPointer<ChatAttachments> self(this);
    setPreparing(true);
    QStringList paths;
    try {
        if (setup_.pickers.pickFiles)
            paths = co_await setup_.pickers.pickFiles();
    } catch (...) {
        paths.clear();  // a failing picker counts as no choice
    }
    if (!self || !anchor_)
        co_return;
    // Ends the picker's own share of the count; admit raises it again for the inspection.
    setPreparing(false);
    std::vector<PendingFile> files;
    for (const QString& path : std::as_const(paths))
        files.push_back(PendingFile::fromPath(path));
    co_await admit(std::move(files));
}

QCoro::Task<> ChatAttachments::pickFromCamera()
{
    QPointer<ChatAttachments> self(this);
    std::optional<QString> photo;
    try {
        if (setup_.pickers.takePhoto)
            photo = co_await setup_.pickers.takePhoto();
    } catch (...) {
        photo.reset();
    }
    if (!self || !anchor_ || !photo || photo->isEmpty())
        co_return;
    PendingFile file = PendingFile::fromPath(*photo);
    // Set by hand because the camera's result is a picture whatever its path looks like.
    file.mediaKind = QStringLiteral("image");
    std::vector<PendingFile> files{file};
    co_await admit(std::move(files));
}

QCoro::Task<> ChatAttachments::pickMediaFromGallery()
{
    QPointer<ChatAttachments> self(this);
    setPreparing(true);
    std::vector<GalleryItem> items;
    try {
        if (setup_.pickers.pickGallery)
            items = co_await setup_.pickers.pickGallery();
    } catch (...) {
        items.clear();
    }
    if (!self || !anchor_)
        co_return;
    setPreparing(false);
    std::vector<PendingFile> files;
    for (const GalleryItem& item : items) {
        if (item.path.isEmpty())
            continue;
        PendingFile file;
        file.path = item.path;
        // Without a title the name is what follows the last slash: "/a/b/clip.mp4" gives
        // "clip.mp4". With no slash lastIndexOf is -1, so mid(0) keeps the whole path.
        file.name = !item.title.isEmpty() ? item.title : item.path.mid(item.path.lastIndexOf(QLatin1Char('/')) + 1);
        file.mediaKind = item.isVideo ? QStringLiteral("video") : QStringLiteral("image");
        files.push_back(std::move(file));
    }
    co_await admit(std::move(files));
}

void ChatAttachments::cancelPendingAttachment(int index)
{
    // The index comes from a tile and is checked against the current list. Removing index 1 of A,
    // B, C moves C to 1, which is why the strip is refreshed at once.
    if (index < 0 || index >= int(pending_.size()))
        return;
    pending_.erase(pending_.begin() + index);
    refresh();
}

void ChatAttachments::sendPendingAttachment()
{
    if (pending_.empty())
        return;
    // Copied before send clears the composer.
    const QString caption = setup_.composer ? setup_.composer->text() : QString();
    send(caption, true);
}

void ChatAttachments::send(const QString& caption, bool clearComposer)
{
    // The list is emptied before the sender is called, so files it returns later are appended to a
    // fresh list and none is sent twice.
    std::vector<PendingFile> files = std::exchange(pending_, {});
    std::optional<AttachmentSender::Reply> reply;
    if (ComposerController* composer = setup_.composer) {
        if (const auto& target = composer->replyTo()) {
            const QString fileText = setup_.fileAttachmentText ? setup_.fileAttachmentText() : QString();
            reply = AttachmentSender::Reply{composer->replySenderName(), conventions::quotedTextOf(*target, fileText)};
            // The reply stays visible in the composer for now; this id lets the replyUsed handler
            // cancel that reply and no other.
            replyMessageId_ = target->id;
        }
        if (clearComposer) {
            composer->setText({});
            composer->flushDraft();
        }
    }
    refresh();
    if (setup_.sender)
        setup_.sender->send(std::move(files), caption, std::move(reply));
}

void ChatAttachments::cancelUpload()
{
    if (setup_.sender)
        setup_.sender->cancelUpload();
    // Updates the row straight from the sender's state instead of waiting for a progress signal.
    refreshUpload();
}

void ChatAttachments::addSharedFiles(const QVariantList& items)
{
    std::vector<PendingFile> files;
    for (const QVariant& item : items) {
        const QString path = attachments::sharedItemPath(item);
        if (!path.isEmpty())
            files.push_back(PendingFile::fromPath(path));
    }
    // Items without a path were skipped; if none is left, admit returns at once and nothing is
    // sent.
    startDetached(admit(std::move(files), true), QStringLiteral("[Attachments]"));
}

void ChatAttachments::pickContact()
{
    if (!anchor_ || !setup_.showDraggableSheet)
        return;
    std::vector<ConversationEntity> candidates;
    if (setup_.conversations)
        for (ConversationEntity& c : setup_.conversations())
            if (c.type == ConversationEntity::kDirect)
                candidates.push_back(std::move(c));
    // Same holder arrangement as in showAttachMenu: filled after construction, freed when the view
    // is destroyed.
    QPointer<QWidget>* holder = new QPointer<QWidget>;
    auto* view = new ContactPickerView(
        std::move(candidates), setup_.images,
        [this, holder](const ConversationEntity& conversation, const QString& shownName) {
            if (*holder && setup_.closeSheet)
                setup_.closeSheet(*holder);
            sendContactCard(conversation, shownName);
        },
        anchor_);
    *holder = view;
    connect(view, &QObject::destroyed, this, [holder] { delete holder; });
    // Opens at 60% and can be dragged between 30% and 85%.
    setup_.showDraggableSheet(view, 0.6, 0.3, 0.85);
}

void ChatAttachments::sendContactCard(const ConversationEntity& conversation, const QString& shownName)
{
    if (!setup_.sink)
        return;
    // No topic, no file and no reply quote; the reply target stays set.
    SendMessage message;
    message.conversationId = setup_.conversationId;
    // A user without an avatar is encoded with an empty string in its place.
    message.content = conventions::encodeContactCard(shownName, conversation.otherUserId,
                                                     conversation.otherUserAvatar.value_or(QString()));
    setup_.sink(std::move(message));
}

}  // namespace zorva
