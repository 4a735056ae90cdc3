/*
 * Assembles the working parts of one chat room screen and wires them to the room's controller, its
 * bloc and the services handed in. The constructor runs the build steps in a fixed order, because
 * later steps use objects made by earlier ones, and then routes state changes into
 * refreshConversation, which carries the current conversation to the header, banners, call button
 * and channel composer. User actions travel the other way, through hooks that add events to the
 * bloc or start detached coroutines. Work that may finish after the screen has closed holds
 * QPointers and tests them before touching widgets.
 */
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"

#include "app/core/files/file_cache.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/media_room/room_client.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/desktop_share.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/core/widgets/presence_label.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_widgets.h"
#include "app/features/chat_room/presentation/chat_bot/ai_bot_content.h"
#include "app/features/chat_room/presentation/chat_calls/call_widgets.h"
#include "app/features/chat_room/presentation/chat_calls/chat_call_starter.h"
#include "app/features/chat_room/presentation/chat_channel/channel_composer.h"
#include "app/features/chat_room/presentation/chat_channel/channel_membership.h"
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"
#include "app/features/chat_room/presentation/chat_header/chat_app_bar.h"
#include "app/features/chat_room/presentation/chat_header/chat_search.h"
#include "app/features/chat_room/presentation/chat_header/connectivity_banner.h"
#include "app/features/chat_room/presentation/chat_header/mute_duration_sheet.h"
#include "app/features/chat_room/presentation/chat_listen/outbound_listen_sheet.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"
#include "app/features/chat_room/presentation/chat_media/video_player.h"
#include "app/features/chat_room/presentation/chat_polls/poll_widgets.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/live_cell_pool.h"
#include "app/features/chat_room/presentation/chat_room/message_image_gallery.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_notes.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_controller.h"
#include "app/features/chat_room/presentation/message_actions/message_file_saver.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/chat_room/presentation/widgets/chat_transport_badge.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/poll_api.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/recipient_filter.h"
#include "app/features/profile/domain/i_presence_repository.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

using namespace std::chrono_literals;

namespace {

// The desktop gallery's limit per pick.
constexpr int kGalleryMaxItems = 9;

// The video note after `id` in the room's list, none after the last one.
std::optional<QString> nextVideoNoteAfter(const ChatMessagesModel& model, const QString& id)
{
    // The flag is tested before the ids are compared, so the note with the given id is not
    // returned as its own successor. With rows A (note), B (text), C (note), asking after A gives
    // C. Asking after C, or after an id that is not in the list, gives nothing.
    bool after = false;
    for (int row = 0; row < model.messageCount(); ++row) {
        const MessageEntity& m = model.messageAt(row);
        if (after && model.itemAt(row).kind == conventions::BubbleKind::VideoNote)
            return m.id;
        if (m.id == id)
            after = true;
    }
    return std::nullopt;
}

// Downloads the gallery's shown picture into a private folder of its own (`prefix` + ms), under
// the picture's own name with the extension its bytes really have.
QCoro::Task<QString> fetchPicture(ChatMediaServices media, QString url, QString prefix)
{
    // Each failure in here is thrown as a DownloadError, so a returned path names a file that was
    // downloaded and renamed. The directory is made first because both the folder and the download
    // need it.
    if (!media.downloader || !media.temp || !media.temp->ensureDirectory())
        throw DownloadError(QStringLiteral("saving is not available"));
    // At 1700000000123 ms, "save_img_" gives the folder save_img_1700000000123 under the private
    // root. As the picture has a folder to itself, savePicture can delete that folder whole
    // without touching the other private files.
    const PrivateTempFiles folder(media.temp->root() + QLatin1Char('/') + prefix
                                  + QString::number(QDateTime::currentMSecsSinceEpoch()));
    QString error;
    if (!folder.ensureDirectory(&error))
        throw DownloadError(error);
    // The bytes land under a neutral name first, since the format that decides the extension can
    // be read only once the file is on disk.
    const QString download = folder.pathOf(QStringLiteral("download"));
    const QUrl address(url);
    co_await media.downloader->download(address, download);
    const QString path = folder.pathOf(mediaformat::pictureFileName(address, QImageReader::imageFormat(download)));
    // QFile::rename does not overwrite an existing file, it returns false. That and an empty path
    // both end as an error, so no caller gets a path under which nothing is stored.
    if (path.isEmpty() || !QFile::rename(download, path))
        throw DownloadError(QStringLiteral("cannot name the picture"));
    co_return path;
}

// Arguments are taken by value so that they live in the coroutine's own frame across the download.
// The gallery comes as a QPointer because the user may close it meanwhile, while the error text is
// already translated and needs no widget any more.
QCoro::Task<> savePicture(QPointer<MessageImageGallery> gallery, ChatMediaServices media, QString url,
                          QString errorText)
{
    // Runs before the first wait, directly after attachGalleryActions has tested the pointer. Past
    // the co_await that test no longer holds, so the later uses of the gallery check again.
    gallery->setSaving(true);
    QString saved;
    QString path;
    try {
        const QString prefix = QStringLiteral("save_img_");
        path = co_await fetchPicture(media, url, prefix);
        QString error;
        // `saved` stays empty when the download throws, when there is no gallery service and when
        // saving fails, so the one emptiness test further down covers all three cases.
        if (media.gallery)
            saved = media.gallery->saveImage(path, {}, &error);
    } catch (const std::exception&) {
    }
    // The private copy has served its purpose whether or not saving worked. The test for an empty
    // path is essential: QDir on an empty path means the working directory, and that is what would
    // be deleted.
    if (!path.isEmpty())
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    // A picture saved after the gallery was closed is reported nowhere: the first condition fails
    // for lack of a gallery, the second because `saved` is not empty. The error bar does not
    // depend on the gallery, so a failure still shows after it has closed.
    if (!saved.isEmpty() && gallery && media.share)
        media.share->announceSaved(gallery, saved);
    else if (media.showBar && saved.isEmpty())
        media.showBar(errorText, std::chrono::seconds(2), true, std::nullopt, {});
    // Reached after success and after a caught failure alike, so the gallery does not stay in its
    // saving state.
    if (gallery)
        gallery->setSaving(false);
}

// The picture goes to the desktop's menu (save as, copy). Its private copy stays: a copied file
// is read from there whenever the user pastes it.
QCoro::Task<> sharePicture(QPointer<MessageImageGallery> gallery, ChatMediaServices media, QString url)
{
    // Set before the wait and cleared at the end, after a failure too. Unlike saving, a failed
    // share shows no message; the only sign is that the sharing state ends.
    gallery->setSharing(true);
    try {
        const QString prefix = QStringLiteral("share_img_");
        const QString path = co_await fetchPicture(media, url, prefix);
        if (gallery && media.share)
            media.share->shareFile(gallery, path);
    } catch (const std::exception&) {
    }
    if (gallery)
        gallery->setSharing(false);
}

void attachGalleryActions(MessageImageGallery& gallery, const ChatMediaServices& media)
{
    // The callbacks are stored in the gallery, so they hold it weakly and carry their own copy of
    // the services instead of a reference to the caller's.
    QPointer<MessageImageGallery> target(&gallery);
    gallery.setActions(
        [target, media](const QString& url) {
            if (!target)
                return;
            const AppLocalizations* t = AppLocalizations::of(target);
            // The error text is looked up now, while the gallery can still lead to the
            // translations. After the download there may be no widget left to ask.
            startDetached(savePicture(target, media, url, t ? t->chatSavingError() : QStringLiteral("Saving error")),
                          QStringLiteral("[Gallery]"));
        },
        [target, media](const QString& url) {
            if (target)
                startDetached(sharePicture(target, media, url), QStringLiteral("[Gallery]"));
        });
}

// The one place that sets the look of the sheets opened here: mute, poll, message actions and
// attachments all pass these options.
BottomSheet::Options cardSheet()
{
    BottomSheet::Options options;
    options.background = &AppColorsExtension::card;
    return options;
}

}  // namespace

// The caller must not delete the result. The constructor makes the screen its QObject parent, so
// the parts are destroyed together with the screen.
ChatRoomParts* ChatRoomParts::install(ChatRoomScreen& screen, Services services)
{
    return new ChatRoomParts(screen, std::move(services));
}

// The returned function may be kept longer than the screen lives. It looks the navigator up anew
// on each call and does nothing once the screen is gone or has no navigator.
std::function<void(const QString& location)> ChatRoomParts::pushPage()
{
    return [screen = QPointer<ChatRoomScreen>(&screen_)](const QString& location) {
        if (Navigator* navigator = screen ? Navigator::of(screen) : nullptr)
            navigator->push(location);
    };
}

// Pops only when the navigator has a page to go back to, so a room that is the first page stays
// open instead of leaving an empty stack.
std::function<void()> ChatRoomParts::leaveRoom()
{
    return [screen = QPointer<ChatRoomScreen>(&screen_)] {
        Navigator* navigator = screen ? Navigator::of(screen) : nullptr;
        if (navigator && navigator->canPop())
            navigator->pop();
    };
}

ChatRoomParts::ChatRoomParts(ChatRoomScreen& screen, Services services)
    : QObject(&screen), screen_(screen), services_(std::move(services))
{
    // The order matters. buildCalls puts its button into the app bar made by buildHeader,
    // buildAttachments needs the composer, buildMedia registers its widgets in the pool made by
    // buildPolls, and buildNotes takes the input bar and the temp folder that buildMedia creates.
    // A new step has to come after whatever it reads.
    buildComposer();
    buildHeader();
    buildCalls();
    buildActions();
    buildAttachments();
    buildPolls();
    buildChannel();
    buildListenIn();
    buildMedia();
    buildNotes();
    ChatRoomController& room = screen_.controller();
    // Connected only after the build steps, because refreshConversation uses the app bar, both
    // banners and the call button without null tests.
    connect(&room.bloc(), &BlocBase::stateChanged, this, &ChatRoomParts::refreshConversation);
    connect(&room, &ChatRoomController::changed, this, &ChatRoomParts::refreshConversation);
    if (services_.mesh)
        connect(services_.mesh, &BlocBase::stateChanged, this, &ChatRoomParts::refreshBadge);
    if (services_.groups)
        connect(services_.groups, &BlocBase::stateChanged, this, &ChatRoomParts::refreshConversation);
    // The signals report later changes only, so the state the room already has when it opens is
    // applied by hand.
    refreshConversation();
}

// Defaulted here and not in the class, because the unique_ptr members can delete a FileCache, a
// FileOpener or a PrivateTempFiles only where those types are complete.
ChatRoomParts::~ChatRoomParts() = default;

// ---- composer --------------------------------------------------------------------------------

void ChatRoomParts::buildComposer()
{
    ChatRoomController& room = screen_.controller();
    ComposerController::Setup setup;
    setup.conversationId = room.id();
    setup.topicId = room.args().topicId;
    setup.drafts = services_.drafts;
    // Asked for at each use instead of being copied once, as the user id is optional and may
    // become known only after the room has opened.
    setup.draftOwner = [&room] { return room.currentUserId().value_or(QString()); };
    setup.clock = &room.clock();
    setup.sink = [&room](MessengerEvent event) { room.bloc().add(std::move(event)); };
    setup.fileAttachmentText = [this] {
        const AppLocalizations* t = AppLocalizations::of(&screen_);
        return t ? t->chatFileAttachment() : QStringLiteral("📎 File");
    };
    setup.scrollToNewest = [&room] { emit room.scrollToNewestRequested(); };
    // The check takes the room and the topic along with the text, so it judges the content for the
    // very place it will be sent to.
    setup.fitsOnWire = [&room](const QString& content) {
        return room.bloc().fitsOnWire(room.id(), content, room.args().topicId);
    };
    setup.tooLong = [this] {
        const AppLocalizations* t = AppLocalizations::of(&screen_);
        showBar(t ? t->chatMessageTooLong() : QStringLiteral("Message is too long to send"), TransientBar::kShownFor,
                true);
    };
    composer_ = new ComposerController(std::move(setup), this);

    // attachments_ and notes_ are made by later build steps. The hooks therefore read the members
    // when they fire: without attachments, sending falls back to plain text and the attach button
    // does nothing, and without notes the record buttons do nothing.
    InputBar::Hooks hooks;
    // While files wait in the strip, sending sends them (with the text as their caption).
    hooks.onSend = [this] {
        if (attachments_ && attachments_->hasPending())
            attachments_->sendPendingAttachment();
        else
            composer_->sendMessage();
    };
    hooks.onAttach = [this] {
        if (attachments_)
            attachments_->showAttachMenu();
    };
    hooks.onVoiceStart = [this] {
        if (notes_)
            notes_->startVoice();
    };
    hooks.onVoiceStop = [this] {
        if (notes_)
            notes_->stopVoice();
    };
    hooks.onVideoStart = [this] {
        if (notes_)
            notes_->startVideo();
    };
    hooks.onVideoStop = [this] {
        if (notes_)
            notes_->stopVideo();
    };
    hooks.holdsFiles = &ChatAttachments::holdsFiles;
    hooks.onFiles = [this](const QMimeData* data) { return attachments_ && attachments_->takeFiles(data); };
    inputBar_ = new InputBar(composer_->document(), std::move(hooks), room.clock());
    screen_.setInputBar(inputBar_);
    // When the controller replaces the whole text, the caret goes to its end, so that typing
    // continues the text instead of landing in front of it.
    connect(composer_, &ComposerController::textReplaced, inputBar_, &InputBar::moveCaretToEnd);
    // Lets eventFilter, at the end of this code, see the field's key presses before the field
    // does. The filter compares against this same field.
    inputBar_->field()->installEventFilter(this);

    // One lasting container whose content rebuildPreviewBars exchanges. It is hidden while empty
    // so that it takes no room above the typing line.
    previewBars_ = new QWidget;
    auto* column = new QVBoxLayout(previewBars_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    previewBars_->hide();
    screen_.addBarAboveTyping(previewBars_);
    connect(composer_, &ComposerController::replyChanged, this, &ChatRoomParts::rebuildPreviewBars);
    connect(composer_, &ComposerController::editingChanged, this, &ChatRoomParts::rebuildPreviewBars);

    // A reply chosen in the message menu arrives here by way of the room's signal; buildActions
    // emits it and does not know the composer. The focus moves to the field so that the user can
    // type at once.
    connect(&room, &ChatRoomController::replyRequested, composer_,
            [this](const MessageEntity& message, const std::optional<QString>& label) {
                composer_->setReply(message, label);
                inputBar_->field()->setFocus();
            });
    connect(&room, &ChatRoomController::editRequested, composer_, [this](const MessageEntity& message) {
        composer_->startEditing(message);
        inputBar_->field()->setFocus();
    });
    // The composer is closed as a step of the room's closing, not in a destructor here. The
    // QPointer covers the case that it has already been deleted when the step runs.
    room.addClosingStep([composer = QPointer<ComposerController>(composer_)] {
        if (composer)
            composer->close();
    });
}

void ChatRoomParts::rebuildPreviewBars()
{
    // takeAt hands over only the layout item, while its widget stays a child of previewBars_. Both
    // have to be deleted, or old bars would remain on screen outside the layout.
    auto* column = static_cast<QVBoxLayout*>(previewBars_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The two tests are independent, and the order of adding puts the edit bar above the reply
    // bar. With neither present the column's count is 0 and the container hides again.
    if (const auto& editing = composer_->editingMessage())
        column->addWidget(new EditPreviewBar(
            *editing, [this] { composer_->cancelEditing(); }, previewBars_));
    if (const auto& reply = composer_->replyTo())
        column->addWidget(new ReplyPreviewBar(
            *reply, composer_->replySenderName(), [this] { composer_->cancelReply(); }, previewBars_));
    previewBars_->setVisible(column->count() > 0);
}

// ---- header ----------------------------------------------------------------------------------

void ChatRoomParts::buildHeader()
{
    ChatRoomController& room = screen_.controller();
    search_ = new ChatSearch([&room](int position) { emit room.scrollToPositionRequested(position); }, this);
    // Search state lives in ChatSearch; the room gets a copy of mode, query and matches at every
    // change. All three are passed together so that the list does not mark matches of an older
    // query for longer than this handler runs.
    connect(search_, &ChatSearch::changed, this, [this, &room] {
        room.setSearchMode(search_->isActive());
        room.setSearchQuery(search_->query());
        room.setSearchMatches(search_->matches(), search_->currentMatch());
    });
    ChatAppBar::Hooks hooks;
    hooks.onBack = leaveRoom();
    hooks.navigate = pushPage();
    hooks.onMenuAction = [this](const QString& value, bool isMuted) { onMenuAction(value, isMuted); };
    hooks.onSearchText = [this, &room](const QString& text) {
        // The messages and their revision number are read in the same call, so the two describe
        // the same state of the room.
        const MessengerBloc& bloc = room.bloc();
        search_->perform(text, bloc.messages(room.id()), bloc.store().messagesRevision());
    };
    appBar_ = new ChatAppBar(room.args().topicTitle, *search_, std::move(hooks));
    screen_.setHeader(appBar_);

    auto* badge = new ChatTransportBadge;
    // The badge needs its first state by hand. refreshBadge emits badgeChanged only when the
    // selection differs from the stored one, so a first selection equal to the initial value would
    // never reach the widget.
    badge->setState(badge_.state, badge_.visibleCount, badge_.memberCount);
    appBar_->setBadge(badge);
    connect(this, &ChatRoomParts::badgeChanged, badge,
            [this, badge] { badge->setState(badge_.state, badge_.visibleCount, badge_.memberCount); });

    connectivity_ = new ConnectivityBanner;
    connectivity_->hide();
    screen_.addBanner(connectivity_);

    if (services_.images)
        connect(services_.images, &ImageCache::ready, this, [this](const QString& url) {
            if (pictureUrl_ && url == *pictureUrl_)
                appBar_->setPicture(QPixmap::fromImage(services_.images->image(url)));
        });
}

void ChatRoomParts::refreshConversation()
{
    // Called for bloc, controller and group changes alike. What stands above the revision test
    // follows state that can change while the conversation list does not, such as the connection,
    // the badge or a running call, so it has to run every time.
    ChatRoomController& room = screen_.controller();
    const MessengerState& state = room.bloc().state();
    connectivity_->setVisible(room.isDisconnected());
    refreshBadge();
    const std::optional<ConversationEntity> conv = room.resolveConv();
    // Without a resolved conversation the role is passed as empty, which also clears a role set
    // earlier.
    if (channelComposer_)
        channelComposer_->setRole(conv ? conv->myRole : std::nullopt);
    // The call banner is for groups only, and without a groups service it stays hidden. count
    // gives 0 or 1 here and serves as the truth value.
    const bool activeCall = conv && conv->type == ConversationEntity::kGroup && services_.groups
        && services_.groups->state().activeGroupCalls.count(room.id());
    activeCall_->setVisible(activeCall);

    // Skips the header work when nothing in the conversation list has changed: with 7 stored and 7
    // in the state it returns, with 8 it goes on. While channelFallback holds, the revision is
    // ignored and the rest runs on each call.
    if (conversationsRevision_ == state.conversationsRevision && !room.channelFallback())
        return;
    conversationsRevision_ = state.conversationsRevision;
    appBar_->setConversation(conv);
    callButton_->setVisible(callButtonShown(conv ? &*conv : nullptr));

    const auto& info = appBar_->info();
    // The presence line is replaced only when the other person changes; building it on each
    // refresh would throw away a label that is still right. The old one is removed first, so a
    // chat without such a person, or without a presence service, ends up with none.
    if (info.presenceUserId != presenceUserId_) {
        presenceUserId_ = info.presenceUserId;
        appBar_->setPresenceLine(nullptr);
        if (presenceUserId_ && services_.presence) {
            // The label's lookup captures the repository and not this object, so a request under
            // way does not reach back into the parts.
            IPresenceRepository* presence = services_.presence;
            auto* label = new PresenceLabel(
                *presenceUserId_,
                [presence](QString userId) -> QCoro::Task<LastSeenInput> {
                    const PresenceEntity answer = co_await presence->getPresence(userId);
                    co_return answer.lastSeenInput();
                },
                room.clock());
            appBar_->setPresenceLine(label);
        }
    }
    // An empty address counts as no picture at all, so it clears the header instead of being
    // requested from the cache.
    const std::optional<QString> picture =
        info.pictureUrl && !info.pictureUrl->isEmpty() ? info.pictureUrl : std::optional<QString>();
    if (picture != pictureUrl_) {
        // Stored before the cache is asked, because the handler of ImageCache::ready in
        // buildHeader compares against this value. A picture that is not there yet is set by that
        // handler when it arrives.
        pictureUrl_ = picture;
        appBar_->setPicture(picture && services_.images ? QPixmap::fromImage(services_.images->image(*picture))
                                                        : QPixmap());
    }
}

void ChatRoomParts::refreshBadge()
{
    const ChatRoomController& room = screen_.controller();
    const MessengerState& state = room.bloc().state();
    // Without a mesh service a default MeshStatus stands in, so the choice is then made from the
    // conversations and the socket state alone.
    const BadgeSelection badge =
        selectBadgeState(room.bloc().conversations(), room.id(), state.currentUserId,
                         services_.mesh ? services_.mesh->state() : MeshStatus{}, room.remote().isSocketConnected());
    // This runs on every bloc change, so an unchanged selection stops here and the badge widget is
    // not updated for nothing.
    if (badge == badge_)
        return;
    badge_ = badge;
    emit badgeChanged();
}

void ChatRoomParts::onMenuAction(const QString& value, bool isMuted)
{
    ChatRoomController& room = screen_.controller();
    // Unmuting needs no further input and goes to the bloc at once, while muting first opens the
    // sheet that asks for how long. A value not listed here is ignored.
    if (value == QLatin1String("mute")) {
        if (isMuted)
            room.bloc().add(UnmuteConversation{room.id()});
        else
            showMuteSheet();
    } else if (value == QLatin1String("channel_settings")) {
        if (Navigator* navigator = Navigator::of(&screen_))
            navigator->push(channelSettingsLocation(room.id()));
    } else if (value == QLatin1String("channel_delete")) {
        // The menu handler cannot wait for an answer, so the question and the request run
        // detached. The setup is made anew for each use, by the unsubscribe button of the channel
        // composer too.
        startDetached(confirmDeleteChannel(channelMembership()), QStringLiteral("[ChatRoom]"));
    } else if (value == QLatin1String("channel_unsubscribe")) {
        startDetached(confirmUnsubscribeChannel(channelMembership()), QStringLiteral("[ChatRoom]"));
    }
}

ChannelMembershipSetup ChatRoomParts::channelMembership()
{
    ChatRoomController& room = screen_.controller();
    ChannelMembershipSetup setup;
    setup.screen = &screen_;
    setup.channelId = room.id();
    QPointer<QWidget> anchor(&screen_);
    setup.ask = [anchor](QString title, QString message, QString confirm, QString cancel) -> QCoro::Task<bool> {
        // A closed screen counts as the answer no, so nothing is deleted or left without a
        // confirmation the user has really given.
        if (!anchor)
            co_return false;
        ConfirmationDialog::Spec spec{title, message, confirm, cancel, true};
        const bool yes = co_await ConfirmationDialog::ask(anchor, std::move(spec));
        co_return yes;
    };
    // Remote and bloc are captured as plain pointers, without a guard. Both must live at least as
    // long as a request started through this setup.
    MessengerRemoteDataSource* remote = &room.remote();
    setup.unsubscribe = [remote](QString id) -> QCoro::Task<> { co_await remote->unsubscribeFromChannel(id); };
    setup.deleteChannel = [remote](QString id) -> QCoro::Task<> { co_await remote->deleteChannel(id); };
    MessengerBloc* bloc = &room.bloc();
    setup.reload = [bloc] { bloc->add(LoadConversations{}); };
    setup.leave = leaveRoom();
    setup.showError = [this](const QString& text) { showBar(text, TransientBar::kShownFor, true); };
    return setup;
}

void ChatRoomParts::showMuteSheet()
{
    ChatRoomController& room = screen_.controller();
    // The callback must close the sheet, but it is an argument of the sheet's own constructor and
    // so exists first. The holder on the heap bridges this: the callback copies its address now,
    // and the sheet is written into it right after construction.
    auto* holder = new QPointer<QWidget>;
    auto* sheet = new MuteDurationSheet(
        [this, holder, &room](std::optional<int> minutes) {
            if (*holder)
                if (BottomSheet* s = BottomSheet::of(*holder))
                    s->close();
            room.bloc().add(MuteConversation{room.id(), minutes});
        },
        &screen_);
    *holder = sheet;
    // The holder has no other owner, so it is freed when the sheet goes, whether the user picked a
    // duration or just dismissed the sheet.
    connect(sheet, &QObject::destroyed, sheet, [holder] { delete holder; });
    BottomSheet::show(&screen_, sheet, cardSheet());
}

// ---- calls -----------------------------------------------------------------------------------

void ChatRoomParts::buildCalls()
{
    ChatRoomController& room = screen_.controller();
    ChatCallStarter::Setup setup;
    setup.conversationId = room.id();
    // The conversation is searched anew on each call and returned as a copy, so the starter sees
    // current data and keeps no reference into a list that the bloc may replace.
    setup.conversation = [&room]() -> std::optional<ConversationEntity> {
        for (const ConversationEntity& c : room.bloc().conversations())
            if (c.id == room.id())
                return c;
        return std::nullopt;
    };
    setup.heldLines = [lines = services_.heldCallLines] { return lines ? lines() : 0; };
    // No secure storage and no stored id look the same to the starter: both give an empty result.
    setup.ownUserId = [secure = services_.secure]() -> QCoro::Task<std::optional<QString>> {
        if (!secure)
            co_return std::nullopt;
        const std::optional<QString> id = co_await secure->getUserId();
        co_return id;
    };
    setup.push = pushPage();
    setup.showAlreadyInCall = [this] {
        if (const AppLocalizations* t = AppLocalizations::of(&screen_))
            showBar(t->chatAlreadyInCall(), TransientBar::kShownFor, true);
    };
    callStarter_ = new ChatCallStarter(std::move(setup), this);

    // Both presses start coroutines from a plain callback, so they run detached, with the tag
    // naming their origin. The button goes into the app bar, which buildHeader must have made by
    // then.
    callButton_ = new ChatCallButton(
        room.clock(), [this] { startDetached(callStarter_->autoPickCall(), QStringLiteral("[ChatRoom]")); },
        [this] { startDetached(callStarter_->showTransportPopup(), QStringLiteral("[ChatRoom]")); });
    appBar_->setCallButton(callButton_);
    connect(&room, &ChatRoomController::callBackRequested, this,
            [this] { startDetached(callStarter_->startLkCall(), QStringLiteral("[ChatRoom]")); });

    activeCall_ = new ActiveCallBanner([this, &room] {
        if (!services_.groups)
            return;
        // The call is looked up again at the moment of the press. If it ended after the banner was
        // drawn, find reaches the end of the map and the press does nothing.
        const auto& calls = services_.groups->state().activeGroupCalls;
        if (const auto it = calls.find(room.id()); it != calls.end())
            startDetached(callStarter_->joinActiveCall(it->second), QStringLiteral("[ChatRoom]"));
    });
    // Starts hidden; refreshConversation shows the banner once the groups state lists a call for
    // this room.
    activeCall_->hide();
    screen_.addBanner(activeCall_);
}

// ---- message actions -------------------------------------------------------------------------

void ChatRoomParts::showBar(const QString& text, std::chrono::milliseconds shownFor, bool error)
{
    // The error flag changes only the colour, not the duration. The bar gets the room's clock, the
    // same time source the composer, header and players are given.
    TransientBar::Options options;
    options.duration = shownFor;
    options.clock = &screen_.controller().clock();
    TransientBar::show(&screen_, text, error ? ThemedColor(&AppColorsExtension::error) : &AppColorsExtension::primary,
                       options);
}

QCoro::Task<std::optional<QString>> ChatRoomParts::askSavePath(QString suggestedName)
{
    if (!services_.fileDialogs)
        co_return std::nullopt;
    // Turns the dialog's callback into something that can be awaited. The callback holds a copy of
    // the completer, and completing that copy wakes the wait on the local one.
    Completer<QStringList> chosen;
    engine::FileDialogOptions options;
    options.suggestedName = suggestedName;
    services_.fileDialogs->saveFile(options, [chosen](QStringList paths) mutable { chosen.complete(paths); });
    const QStringList paths = co_await chosen.wait();
    // An empty list means that no file was chosen. It gives the same result as a missing dialog
    // service, so callers have one case to handle for both.
    if (paths.isEmpty())
        co_return std::nullopt;
    const QString path = paths.first();
    co_return path;
}

void ChatRoomParts::buildActions()
{
    ChatRoomController& room = screen_.controller();
    MessageFileSaver::Setup saver;
    saver.clock = &room.clock();
    // A missing downloader is thrown as an error; returning empty bytes instead could be taken for
    // a file that really is empty.
    saver.download = [downloader = services_.downloader](QUrl url) -> QCoro::Task<QByteArray> {
        if (!downloader)
            throw std::runtime_error("no downloader");
        const QByteArray bytes = co_await downloader->get(url);
        co_return bytes;
    };
    saver.askSavePath = [this](QString name) { return askSavePath(std::move(name)); };
    saver.showBar = [this](const QString& text, std::chrono::milliseconds ms, bool error) { showBar(text, ms, error); };
    saver.texts = [this] { return AppLocalizations::of(&screen_); };
    // Made before the actions controller, whose setup takes the pointer below.
    saver_ = new MessageFileSaver(std::move(saver), this);

    MessageActionsController::Setup setup;
    setup.anchor = &screen_;
    setup.sink = [&room](MessengerEvent event) { room.bloc().add(std::move(event)); };
    // The recipients are filtered when they are asked for, so conversations that appeared after
    // the room was opened are offered too.
    setup.recipients = [&room] { return filterRecipients(room.bloc().conversations()); };
    // The transport's own state: the holder's flag stays set while the socket is down.
    setup.isConnected = [&room] { return room.remote().isSocketConnected(); };
    IMessengerRepository* repository = &services_.repository;
    setup.savedConversation = [repository]() -> QCoro::Task<std::optional<QString>> {
        const QString id = co_await repository->getOrCreateSavedConversation();
        co_return id;
    };
    setup.push = pushPage();
    setup.showBar = [this](const QString& text, std::chrono::milliseconds ms, bool error) { showBar(text, ms, error); };
    setup.copyToClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    setup.ringColor = [](const QString& key) { return rainbowColorFor(key); };
    setup.saver = saver_;
    setup.presenter.showSheet = [this](QWidget* content) { BottomSheet::show(&screen_, content, cardSheet()); };
    // The three numbers are initial, smallest and largest size, in the order buildAttachments
    // passes them: the sheet opens at 0.6 and stays between 0.4 and 0.9.
    setup.presenter.showDraggableSheet = [this](QWidget* content) {
        DraggableSheet::show(&screen_, content, {0.6, 0.4, 0.9}, cardSheet());
    };
    // The sheet is found from its content, so the controller keeps only the widget it made.
    // Nothing happens when the content is in no sheet.
    setup.presenter.close = [](QWidget* content) {
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->close();
    };
    actions_ = new MessageActionsController(std::move(setup), this);

    connect(&room, &ChatRoomController::messageActionsRequested, this,
            [this, &room](const MessageEntity& message, const QPoint&) {
                // A snapshot of the message and its surroundings at the moment the menu opens. The
                // callbacks are left empty unless set below.
                BubbleContext context;
                context.message = message;
                context.isMe = room.isMyMessage(message);
                context.currentUserId = room.currentUserId();
                context.allMessages = room.bloc().messages(room.id());
                context.readCursors = room.readCursors();
                context.failed = room.bloc().state().failedMessageIds.count(message.id) > 0;
                // The message's state decides which callbacks exist. A failed one gets only retry,
                // a system message none, another person's message gets reply and react, and the
                // user's own gets reply, react and edit.
                if (context.failed) {
                    context.onRetry = [&room, message] {
                        room.bloc().add(RetryMessage{message.conversationId, message.id});
                    };
                } else if (!message.isSystem) {
                    const bool isMe = context.isMe;
                    // The message and isMe are captured by value, because the menu stays open
                    // after the signal that delivered them has returned and a reference would then
                    // dangle.
                    context.onReply = [this, &room, message, isMe] {
                        const AppLocalizations* t = AppLocalizations::of(&screen_);
                        // The reply label is "You" for the user's own message and otherwise the
                        // sender's name, which may be missing and is then passed on as empty.
                        const std::optional<QString> label = isMe
                            ? std::optional<QString>(t ? t->chatYou() : QStringLiteral("You"))
                            : message.senderName;
                        emit room.replyRequested(message, label);
                    };
                    context.onReact = [&room, message](const QString& emoji) { room.react(message, emoji); };
                    if (isMe)
                        context.onEdit = [&room, message] { emit room.editRequested(message); };
                }
                actions_->showMessageActions(context);
            });
}

// ---- attachments -----------------------------------------------------------------------------

ChatAttachments::Pickers ChatRoomParts::defaultPickers() const
{
    ChatAttachments::Pickers pickers;
    engine::FileDialogsPlugin* dialogs = services_.fileDialogs;
    // Captures the plugin pointer and not this object. Without dialogs it gives an empty list, the
    // same as a user who chose nothing.
    pickers.pickFiles = [dialogs]() -> QCoro::Task<QStringList> {
        if (!dialogs)
            co_return QStringList();
        Completer<QStringList> chosen;
        engine::FileDialogOptions options;
        options.multiple = true;
        dialogs->openFiles(options, [chosen](QStringList paths) mutable { chosen.complete(paths); });
        const QStringList paths = co_await chosen.wait();
        co_return paths;
    };
    // The desktop's gallery is an open dialog for pictures and videos.
    QPointer<const QWidget> screen(&screen_);
    pickers.pickGallery = [dialogs, screen]() -> QCoro::Task<std::vector<ChatAttachments::GalleryItem>> {
        std::vector<ChatAttachments::GalleryItem> items;
        if (!dialogs)
            co_return items;
        Completer<QStringList> chosen;
        engine::FileDialogOptions options;
        options.multiple = true;
        const QStringList images{"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp"};
        const QStringList videos{"mp4", "mov", "avi", "mkv", "webm", "3gp"};
        // The filter's label is fetched before the wait, while the screen can be tested and used
        // in one go. After the dialog closes nothing in here needs the screen.
        const AppLocalizations* t = screen ? AppLocalizations::of(screen) : nullptr;
        options.filters = {{t ? t->fileFilterImagesAndVideos() : QString(), images + videos}};
        dialogs->openFiles(options, [chosen](QStringList paths) mutable { chosen.complete(paths); });
        const QStringList paths = co_await chosen.wait();
        for (const QString& path : paths) {
            // The dialog itself has no upper limit, so it is applied to the result: of 12 chosen
            // files the first 9 are taken and the other 3 are dropped without a message.
            if (items.size() >= size_t(kGalleryMaxItems))
                break;
            // The kind is judged from the path. Whatever is not recognised as a video is passed on
            // as a picture.
            items.push_back({path, QString(), conventions::attachmentMediaKind(path) == QStringLiteral("video")});
        }
        co_return items;
    };
    return pickers;
}

void ChatRoomParts::buildAttachments()
{
    ChatRoomController& room = screen_.controller();
    ChatAttachments::Setup setup;
    setup.anchor = &screen_;
    setup.conversationId = room.id();
    setup.composer = composer_;
    // The sender is obtained from the shared senders for this room and topic, and only its address
    // is kept. It is not owned here and must outlive the attachments; buildNotes asks with the
    // same room and topic.
    setup.sender = services_.senders ? &services_.senders->senderFor(room.id(), room.args().topicId) : nullptr;
    setup.pickers = defaultPickers();
    // Pickers given from outside replace the defaults one at a time, so one can be exchanged and
    // the other kept. takePhoto has no default here and stays empty unless it was given.
    if (services_.pickers.pickFiles)
        setup.pickers.pickFiles = services_.pickers.pickFiles;
    if (services_.pickers.pickGallery)
        setup.pickers.pickGallery = services_.pickers.pickGallery;
    setup.pickers.takePhoto = services_.pickers.takePhoto;
    setup.images = services_.images;
    setup.conversations = [&room] { return room.bloc().conversations(); };
    setup.sink = [&room](MessengerEvent event) { room.bloc().add(std::move(event)); };
    setup.showCreatePoll = [this] { showCreatePoll(); };
    setup.showError = [this](const QString& text) { showBar(text, TransientBar::kShownFor, true); };
    setup.fileAttachmentText = [this] {
        const AppLocalizations* t = AppLocalizations::of(&screen_);
        return t ? t->chatFileAttachment() : QStringLiteral("📎 File");
    };
    setup.showSheet = [this](QWidget* content) { BottomSheet::show(&screen_, content, cardSheet()); };
    setup.showDraggableSheet = [this](QWidget* content, double initial, double min, double max) {
        DraggableSheet::show(&screen_, content, {initial, min, max}, cardSheet());
    };
    setup.closeSheet = [](QWidget* content) {
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->close();
    };
    setup.tempRoot = services_.tempRoot;
    setup.nowMs = [&room] { return room.clock().now().millisecondsSinceEpoch(); };
    setup.clock = &room.clock();
    // Asked at the time of use, since the bottom line can change while the room is open: once it
    // shows something other than the input bar, for example the channel composer, the answer is
    // no.
    setup.canWrite = [this] { return screen_.bottomLine() == ChatRoomScreen::BottomLine::InputBar; };
    attachments_ = new ChatAttachments(std::move(setup), this);
    attachments_->acceptDropsOn(&screen_);
    screen_.addBarBelowTyping(attachments_->strip());
    screen_.addBarBelowTyping(attachments_->preparingRow());
    screen_.addBarBelowTyping(attachments_->uploadRow());
    connect(&room, &ChatRoomController::sharedFilesArrived, attachments_, &ChatAttachments::addSharedFiles);
}

// ---- polls -----------------------------------------------------------------------------------

void ChatRoomParts::buildPolls()
{
    ChatRoomController& room = screen_.controller();
    // Created before the test for the poll service, because buildMedia registers its own kinds in
    // the pool even when there are no polls.
    pool_ = new LiveCellPool(screen_.listView(), this);
    if (!services_.polls)
        return;
    std::shared_ptr<PollApi> api = services_.polls;
    // The factory holds the shared pointer, so the API object that each PollWidget uses by
    // reference exists for as long as polls can be created.
    pool_->registerKind(conventions::BubbleKind::Poll,
                        [api, &room](const MessageEntity& message, bool isMe, QWidget* parent) -> QWidget* {
                            return new PollWidget(
                                message.id, isMe, *api, [&room] { return room.bloc().state().currentUserId; }, parent);
                        });
    // The server tells every member when a poll's votes change; the view of it, when one is in
    // sight, loads the counts anew (one out of sight loads them when it comes back).
    connect(&room.remote(), &MessengerRemoteDataSource::messageUpdatedStream, this, [this](const QJsonObject& payload) {
        const QString id = payload.value(QStringLiteral("id")).toString();
        // The stream reports any changed message, not just polls. The cast gives null both when no
        // widget exists for the id and when the widget is of another kind, so one test skips both.
        if (auto* poll = qobject_cast<PollWidget*>(pool_->widgetFor(id)))
            poll->reload();
    });
}

// ---- players, documents, bot answers and notes -------------------------------------------------

std::function<QCoro::Task<bool>(QString fileName)> ChatRoomParts::askBeforeRunnable(QWidget* anchor)
{
    QPointer<QWidget> guard(anchor);
    return [guard](QString fileName) -> QCoro::Task<bool> {
        // With the screen gone the question cannot be put, and the answer is then no, as if the
        // user had refused.
        if (!guard)
            co_return false;
        const AppLocalizations* t = AppLocalizations::of(guard);
        ConfirmationDialog::Spec spec;
        spec.title = t ? t->chatRunnableFileTitle() : QStringLiteral("Open this file?");
        const QString shownName = isolatedName(fileName);
        spec.message = t ? t->chatRunnableFileMessage(shownName) : shownName;
        spec.confirmLabel = t ? t->chatRunnableFileOpen() : QStringLiteral("Open");
        spec.cancelLabel = t ? t->cancel() : QStringLiteral("Cancel");
        spec.destructive = true;
        const bool yes = co_await ConfirmationDialog::ask(guard, spec);
        co_return yes;
    };
}

void ChatRoomParts::buildMedia()
{
    ChatRoomController& room = screen_.controller();
    // The folder comes first because both caches are built on paths below its root. Without a
    // downloader the caches are not made, and their pointers in media_ are null.
    temp_ = std::make_unique<PrivateTempFiles>(services_.tempRoot);
    if (services_.downloader) {
        mediaCache_ =
            std::make_unique<FileCache>(temp_->root() + QStringLiteral("/media_cache"), *services_.downloader);
        documents_ =
            std::make_unique<FileCache>(temp_->root() + QStringLiteral("/messenger_files"), *services_.downloader);
    }
    std::function<QCoro::Task<bool>(QString)> confirm = services_.confirmRunnable;
    if (!confirm)
        confirm = askBeforeRunnable(&screen_);
    opener_ = std::make_unique<FileOpener>(services_.launch, std::move(confirm));
    // media_ is a bundle of plain pointers. The caches, the opener and the temp folder belong to
    // this object, the rest comes from the services, and copying the bundle copies no ownership.
    // Whoever holds a copy relies on those objects still existing.
    media_.audio = services_.audio;
    media_.video = services_.video;
    media_.mediaCache = mediaCache_.get();
    media_.documents = documents_.get();
    media_.opener = opener_.get();
    media_.downloader = services_.downloader;
    media_.images = services_.images;
    media_.gallery = services_.gallery;
    media_.share = services_.share;
    media_.temp = temp_.get();
    media_.clock = &room.clock();
    // The bar function travels inside copies of media_, also into coroutines such as savePicture
    // that can finish after the room has closed. It therefore checks for the parts before it uses
    // the screen.
    QPointer<ChatRoomParts> self(this);
    media_.showBar = [self](QString text, std::chrono::milliseconds shownFor, bool error,
                            std::optional<QString> actionLabel, std::function<void()> onAction) {
        if (!self)
            return;
        TransientBar::Options options;
        options.duration = shownFor;
        options.clock = &self->screen_.controller().clock();
        // Only a label makes a button. A callback passed without one is dropped, since there would
        // be nothing to press.
        if (actionLabel)
            options.action = TransientBar::Action{*actionLabel, std::move(onAction)};
        TransientBar::show(&self->screen_, text,
                           error ? ThemedColor(&AppColorsExtension::error) : &AppColorsExtension::primary, options);
    };

    // A name for the member, but a lambda that captures it by value copies the whole bundle. Every
    // field must be set above this line, because later changes to media_ would not reach those
    // copies.
    const ChatMediaServices& media = media_;
    screen_.setMediaViewers([media](MessageImageGallery& gallery) { attachGalleryActions(gallery, media); },
                            [this](const QString& url) {
                                // False tells the caller that no player was opened.
                                if (!services_.video)
                                    return false;
                                auto* player = new FullScreenVideoPlayer(url, media_, &screen_);
                                // A child widget added to a screen that is already visible starts
                                // hidden and without focus. It has to be shown, lifted above its
                                // siblings and given the keyboard, in this order.
                                player->show();
                                player->raise();
                                player->setFocus();
                                return true;
                            });
    // A video without a server-made still gets one made from its first frame.
    pool_->registerKind(conventions::BubbleKind::Video,
                        [media, this](const MessageEntity& m, bool, QWidget* parent) -> QWidget* {
                            // No widget is made when the server already sent a still, when there
                            // is no file to take a frame from, or when there is no video service
                            // to decode it.
                            if (m.thumbnailMediumUrl || !m.fileUrl || !media.video)
                                return nullptr;
                            QPointer<ChatRoomParts> self(this);
                            return new VideoThumbnail(
                                *m.fileUrl, media,
                                [self](const QString& url) {
                                    if (!self)
                                        return;
                                    auto* player = new FullScreenVideoPlayer(url, self->media_, &self->screen_);
                                    player->show();
                                    player->raise();
                                    player->setFocus();
                                },
                                parent);
                        });
    pool_->registerKind(conventions::BubbleKind::Document,
                        [media](const MessageEntity& m, bool isMe, QWidget* parent) -> QWidget* {
                            // A document without a file name shows the message's content in its
                            // place.
                            return new DocumentBubble(m.fileUrl.value_or(QString()), m.fileName.value_or(m.content),
                                                      m.fileSize, isMe, media, parent);
                        });
    pool_->registerKind(conventions::BubbleKind::Audio,
                        [media](const MessageEntity& m, bool isMe, QWidget* parent) -> QWidget* {
                            return new AudioMessagePlayer(m.fileUrl.value_or(QString()), isMe, media, parent);
                        });
    pool_->registerKind(
        conventions::BubbleKind::VideoNote,
        [media, &room, model = &screen_.listView().chatModel()](const MessageEntity& m, bool,
                                                                QWidget* parent) -> QWidget* {
            const QString id = m.id;
            auto* player = new VideoNoteCirclePlayer(
                m.fileUrl.value_or(QString()), m.thumbnailMediumUrl, id, media,
                [&room, model, id] { room.setPlayingVideoNoteId(nextVideoNoteAfter(*model, id)); }, parent);
            // Each player hears every change of the playing id and gets the id to compare with its
            // own. The player is the connection's context, so the link ends when that widget is
            // deleted.
            QObject::connect(&room, &ChatRoomController::playingVideoNoteChanged, player,
                             [player, &room] { player->autoPlay(room.playingVideoNoteId()); });
            // The next note may have had no widget when the id was set, and so missed the signal.
            // It is started here instead, from the event loop once its construction is complete,
            // with the id read again at that moment. A player deleted before then cancels the
            // call.
            if (room.playingVideoNoteId() == id)
                QTimer::singleShot(0, player, [player, &room] { player->autoPlay(room.playingVideoNoteId()); });
            return player;
        });
    pool_->registerKind(
        conventions::BubbleKind::BotContent,
        [media, &room, self](const MessageEntity& m, bool, QWidget* parent) -> QWidget* {
            AiBotContent::Setup setup;
            setup.content = m.content;
            setup.conversationId = room.id();
            // The message's own topic comes before the room's, so an answer goes to the topic the
            // bot wrote in.
            setup.topicId = m.topicId ? m.topicId : room.args().topicId;
            setup.sink = [&room](MessengerEvent event) { room.bloc().add(std::move(event)); };
            setup.openUrl = [self](const QUrl& url) {
                if (self && self->services_.launch)
                    self->services_.launch(url);
            };
            setup.media = media;
            setup.clock = &room.clock();
            return new AiBotContent(std::move(setup), parent);
        },
        true);
}

void ChatRoomParts::buildNotes()
{
    ChatRoomController& room = screen_.controller();
    ChatNotes::Setup setup;
    setup.screen = &screen_;
    setup.inputBar = inputBar_;
    setup.recorder = services_.recorder;
    setup.callMicrophone = services_.callMicrophone;
    setup.video = services_.video;
    // Points to the folder made by buildMedia, which is why the notes are built last.
    setup.temp = temp_.get();
    setup.clock = &room.clock();
    setup.sender = services_.senders ? &services_.senders->senderFor(room.id(), room.args().topicId) : nullptr;
    setup.showError = [this](QString text) { showBar(text, TransientBar::kShownFor, true); };
    notes_ = new ChatNotes(std::move(setup), this);
    // The upload row can be missing, and then no bar is added.
    if (notes_->uploadRow())
        screen_.addBarBelowTyping(notes_->uploadRow());
}

void ChatRoomParts::showCreatePoll()
{
    if (!services_.polls)
        return;
    ChatRoomController& room = screen_.controller();
    // The same arrangement as in showMuteSheet: the callback is made before the sheet and finds it
    // through this holder, which is freed when the sheet is destroyed.
    auto* holder = new QPointer<QWidget>;
    std::shared_ptr<PollApi> api = services_.polls;
    QPointer<QWidget> screen(&screen_);
    auto* sheet = new PollCreateSheet(
        [this, holder, api, screen, id = room.id(), topic = room.args().topicId](polls::PollDraft draft,
                                                                                 bool isAnonymous, bool isMultiple) {
            if (*holder)
                if (BottomSheet* s = BottomSheet::of(*holder))
                    s->close();
            // The coroutine lambda captures nothing and gets all it needs as parameters.
            // Parameters are copied into the coroutine's frame, whereas captures stay in the
            // lambda object, which is gone as soon as this handler returns and the request is
            // still waiting.
            auto run = [](QPointer<QWidget> screen, QPointer<ChatRoomParts> parts, std::shared_ptr<PollApi> api,
                          QString id, std::optional<QString> topic, polls::PollDraft draft, bool isAnonymous,
                          bool isMultiple) -> QCoro::Task<> {
                bool failed = false;
                try {
                    co_await api->create(id, topic, draft, isAnonymous, isMultiple);
                } catch (const std::exception&) {
                    failed = true;
                }
                // Success is silent. A failure is reported only while both the screen and the
                // parts exist, because showBar uses both.
                if (!failed || !screen || !parts)
                    co_return;
                const AppLocalizations* t = AppLocalizations::of(screen);
                parts->showBar(t ? t->messengerPollCreateError() : QStringLiteral("Failed to create poll"),
                               TransientBar::kShownFor, true);
            };
            startDetached(
                run(screen, QPointer<ChatRoomParts>(this), api, id, topic, std::move(draft), isAnonymous, isMultiple),
                QStringLiteral("[Poll]"));
        },
        &screen_);
    *holder = sheet;
    connect(sheet, &QObject::destroyed, sheet, [holder] { delete holder; });
    BottomSheet::show(&screen_, sheet, cardSheet());
}

// ---- channel ---------------------------------------------------------------------------------

void ChatRoomParts::buildChannel()
{
    ChatRoomController& room = screen_.controller();
    channelComposer_ = new ChannelComposer(
        [this, &room] {
            // Subscribing starts at once, without a question, while the second callback goes
            // through a confirmation. After the reload the new role reaches the composer through
            // refreshConversation.
            ChannelSubscribeSetup setup;
            setup.screen = &screen_;
            setup.channelId = room.id();
            MessengerRemoteDataSource* remote = &room.remote();
            setup.subscribe = [remote](QString id) -> QCoro::Task<> { co_await remote->subscribeToChannel(id); };
            MessengerBloc* bloc = &room.bloc();
            setup.reload = [bloc] { bloc->add(LoadConversations{}); };
            setup.showError = [this](const QString& text) { showBar(text, TransientBar::kShownFor, true); };
            startDetached(subscribeChannel(std::move(setup)), QStringLiteral("[ChatRoom]"));
        },
        [this] { startDetached(confirmUnsubscribeChannel(channelMembership()), QStringLiteral("[ChatRoom]")); });
    screen_.setChannelComposer(channelComposer_);
}

// ---- listen-in -------------------------------------------------------------------------------

void ChatRoomParts::buildListenIn()
{
    ChatRoomController& room = screen_.controller();
    connect(&room, &ChatRoomController::outboundListenRequested, this,
            [this](const QString& businessName, const QString& token, const QString& wsUrl) {
                // The sheet takes the room client by reference, so without one the request is
                // ignored.
                if (services_.rooms)
                    OutboundListenSheet::open(&screen_, businessName, token, wsUrl, *services_.rooms);
            });
}

// The composer keeps the keyboard while the user reads: the page keys, and Ctrl+Home / Ctrl+End,
// move the messages above it (and reach the older pages) instead of the caret of a short field.
bool ChatRoomParts::eventFilter(QObject* watched, QEvent* event)
{
    // The filter may be called for every event of the field, so whatever is not a key press on
    // exactly that widget goes on untouched.
    if (event->type() != QEvent::KeyPress || watched != inputBar_->field())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt marks keys of the number pad with an extra modifier. Removing it lets Page Up there count
    // like the separate key. Shift+Page Up still fails the test and stays with the field for
    // selecting text, and so does Home without Ctrl.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool page = (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) && mods == Qt::NoModifier;
    const bool end = (key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && mods == Qt::ControlModifier;
    if (!page && !end)
        return QObject::eventFilter(watched, event);
    // Sent without modifiers, so Ctrl+End reaches the list as a plain End. sendEvent returns only
    // after the event has been handled, which is why an event on the stack will do.
    QKeyEvent forwarded(QEvent::KeyPress, key->key(), Qt::NoModifier);
    QCoreApplication::sendEvent(&screen_.listView(), &forwarded);
    // True ends the handling here; otherwise the field would move its caret as well.
    return true;
}

}  // namespace zorva
