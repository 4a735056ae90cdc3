/*
 * Connects the chat room to the rest of the app. Registration comes in stages: viewers for shared
 * media go into the service locator, then the upload service and attachment senders as lazy
 * account services, then a page factory for the chat room route. The factory does its lookups when
 * a page is built, not when it is registered, so the account services only have to be registered
 * before a room opens. The page borrows most services as raw pointers, while uploads and their
 * results run through account objects that no page owns.
 */
#include "app/features/chat_room/chat_room_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/file_cache.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/media_room/room_client.h"
#include "app/core/platform/camera_capture.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/chat_room/presentation/chat_channel/channel_composer.h"
#include "app/features/chat_room/presentation/chat_room/message_image_gallery.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/poll_api.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/messenger_module.h"
#include "app/features/messenger/presentation/shared_media_viewers.h"
#include "app/features/profile/domain/i_presence_repository.h"
#include "app/l10n/app_localizations.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QPointer>

#include "zorva/build_config.h"

namespace zorva {

namespace {

// A camera photo's JPEG quality, of 100.
constexpr int kCameraPhotoQuality = 85;

QWidget* buildChatRoom(const RouteState& state, AppRouter& router, ServiceLocator& locator,
                       engine::PluginRegistry* plugins, Clock& clock)
{
    // The required services are taken by reference and the others as raw pointers. A raw pointer
    // does not keep its service alive, so the registered instances must outlive the screen.
    ChatRoomController::Services room{shellMessenger(router), locator.ref<MessengerRemoteDataSource>(), clock};
    room.drafts = locator.get<MessageDraftService>().get();
    room.contacts = locator.get<ContactDirectory>().get();
    room.fetchChannelFallbackIfNeeded = &fetchChannelFallbackIfNeeded;
    // The controller's services are moved into the screen's here, so fields of `room` have to be
    // filled in before this line.
    ChatRoomScreen::Services services{std::move(room)};
    services.images = locator.get<ImageCache>().get();
    services.wallpaper = locator.get<WallpaperService>().get();
    services.wallpaperPictures = locator.get<ChatWallpaperPictures>().get();
    // These two blocs come from the router's shell scope and not from the locator, so a page can
    // be built only while a shell scope exists.
    services.analyst = router.shellScope()->get<AnalystBloc>().get();
    services.invites = router.shellScope()->get<CallInviteBloc>().get();
    // The launcher is looked up at each click. Without plugins or without a launcher the result is
    // false, which tells the caller that nothing was opened.
    services.openUrl = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    // The screen has to exist before the parts, because `install` attaches them to it. It is
    // returned as a plain pointer, so the caller takes charge of it.
    auto* screen = new ChatRoomScreen(ChatRoomArgs::fromRoute(state), std::move(services));
    ChatRoomParts::Services parts{locator.ref<IMessengerRepository>()};
    parts.drafts = locator.get<MessageDraftService>().get();
    parts.secure = locator.get<SecureStorageService>().get();
    parts.mesh = locator.get<MeshStatusBloc>().get();
    parts.groups = router.shellScope()->get<GroupsBloc>().get();
    // Captures the shared pointer, so the call service lives as long as this callback, and the
    // line count is read afresh at each call.
    parts.heldCallLines = [calls = locator.get<CallStateService>()] { return calls->lineCount(); };
    parts.downloader = locator.get<PlainDownloader>().get();
    parts.images = locator.get<ImageCache>().get();
    parts.fileDialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
    parts.presence = locator.get<IPresenceRepository>().get();
    parts.senders = locator.get<AttachmentSenders>().get();
    // Made new for each page and owned through the shared pointer, unlike the borrowed services
    // around it.
    parts.polls = std::make_shared<DioPollApi>(locator.ref<DioClient>());
    parts.rooms = locator.get<RoomClient>().get();
    parts.audio = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
    parts.recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
    // Checked for registration first, so a setup without this port gives null instead of a lookup
    // for something that was not registered.
    parts.callMicrophone =
        locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr;
    parts.video = plugins ? plugins->get<engine::VideoMediaPlugin>() : nullptr;
    parts.gallery = plugins ? plugins->get<engine::SaveToGalleryPlugin>() : nullptr;
    parts.share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>().get() : nullptr;
    parts.launch = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    // The capture object is made once per page and kept inside the callback. Without plugins it is
    // given a null media backend.
    parts.pickers.takePhoto = [camera = CameraCapture(plugins ? &plugins->mediaBackend() : nullptr)] {
        return camera.takePhoto(kCameraPhotoQuality);
    };
    ChatRoomParts::install(*screen, std::move(parts));
    return screen;
}

// A shared document is stored where the chat room keeps its documents and opened the same way,
// asking first for a type that could run code.
QCoro::Task<> openSharedDocument(std::shared_ptr<PlainDownloader> downloader, engine::PluginRegistry* plugins,
                                 QString url, QString fileName, QPointer<QWidget> anchor)
{
    // These locals live in the coroutine's frame, so they last through both awaits below. The
    // parameters are taken by value for the same reason: the caller has returned long before a
    // slow download ends.
    const PrivateTempFiles temp;
    // The cache is handed the downloader by reference; the shared pointer parameter keeps that
    // object alive until the coroutine finishes.
    FileCache documents(temp.root() + QStringLiteral("/messenger_files"), *downloader);
    const FileOpener opener(
        [plugins](const QUrl& fileUrl) {
            auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
            return launcher && launcher->launch(fileUrl);
        },
        ChatRoomParts::askBeforeRunnable(anchor));
    // Declared outside the try block so that opening happens after it. An exception from the
    // opener is therefore not reported as a download error.
    QString path;
    try {
        path = co_await documents.getSingleFile(url, fileName);
    } catch (const std::exception&) {
        // The anchor widget may have been destroyed during the download. The guarded pointer is
        // then null and the failure ends quietly, with no bar to show it on.
        if (anchor) {
            const AppLocalizations* t = AppLocalizations::of(anchor);
            TransientBar::show(anchor, t ? t->chatFileDownloadError() : QStringLiteral("File download error"),
                               &AppColorsExtension::error);
        }
        co_return;
    }
    co_await opener.open(path);
}

}  // namespace

QCoro::Task<> ChatRoomModule::registerServices(ModuleContext& context)
{
    // The conversation's shared media open documents and pictures as the chat room does.
    ServiceLocator& locator = context.locator;
    engine::PluginRegistry* plugins = context.app.plugins;
    // Both callbacks are set before the object is registered, so nobody can look up half-filled
    // viewers. They refer to the locator, which must outlive them.
    auto viewers = std::make_shared<SharedMediaViewers>();
    viewers->openDocument = [&locator, plugins](const QString& url, const QString& fileName, QWidget* anchor) {
        // Looked up at each opening, so the callback uses whichever downloader is registered at
        // that moment, and does nothing if there is none.
        std::shared_ptr<PlainDownloader> downloader = locator.get<PlainDownloader>();
        if (!downloader)
            return;
        // The download runs detached and the callback does not wait for it. The raw anchor is
        // wrapped in a guarded pointer here, while it is still valid.
        startDetached(openSharedDocument(downloader, plugins, url, fileName, QPointer<QWidget>(anchor)),
                      QStringLiteral("[SharedMedia]"));
    };
    viewers->showImage = [&locator](const QString& url, QWidget* anchor) {
        // The gallery belongs to the anchor's whole window, not to the anchor itself. With no
        // anchor it gets no parent.
        QWidget* window = anchor ? anchor->window() : nullptr;
        auto* gallery = new MessageImageGallery({url}, {QString()}, 0, locator.get<ImageCache>().get(), window);
        gallery->show();
        // Raising puts the gallery above its siblings in the window, and the focus lets it receive
        // key presses.
        gallery->raise();
        gallery->setFocus();
    };
    locator.registerSingleton<SharedMediaViewers>(viewers);
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

void ChatRoomModule::registerAccountServices(ModuleContext& context)
{
    // The factories below run on first lookup, after this function has returned. Their captures
    // refer to the locator and the clock themselves, which must still exist then.
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    // Attachments go up and out from the account rather than from a room: a send outlives its room.
    locator.registerLazySingleton<ChunkedUploadService>([&locator, &clock] {
        return std::make_shared<ChunkedUploadService>(locator.ref<DioClient>().rawClient(), clock);
    });
    locator.registerLazySingleton<AttachmentSenders>([&locator] {
        // Resolved once, when the senders are first asked for, and shared by every sender made
        // below. Both objects must outlive the senders.
        MessengerBloc* bloc = &locator.ref<MessengerBloc>();
        ChunkedUploadService* uploads = &locator.ref<ChunkedUploadService>();
        // Builds one sender for a conversation and an optional topic; no topic means the setup's
        // `topicId` stays empty.
        return std::make_shared<AttachmentSenders>([bloc, uploads](QString id, std::optional<QString> topicId) {
            AttachmentSender::Setup setup;
            setup.conversationId = std::move(id);
            setup.topicId = std::move(topicId);
            setup.upload = [uploads](QString path, QString name, std::shared_ptr<CancelToken> cancel,
                                     std::function<void(double)> onProgress) {
                return uploads->upload(std::move(path), std::move(name), std::move(cancel), std::move(onProgress));
            };
            // A sender's events go to the account's bloc, not to a page, so they still arrive
            // after the room has closed.
            setup.sink = [bloc](MessengerEvent event) { bloc->add(std::move(event)); };
            // The length is passed along because the constant is given as data and size, which
            // does not promise a terminating zero.
            setup.publicWebBaseUrl =
                QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()));
            return std::make_unique<AttachmentSender>(std::move(setup));
        });
    });
}

void ChatRoomModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // Pointers are copied into the page factory because it outlives this call and its local
    // variables. What they point to must last as long as the route does.
    ServiceLocator* locator = &context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    Clock* clock = &context.clock;
    router.setPageFactory(QString::fromLatin1(routes::kChatRoom),
                          [locator, plugins, clock](const RouteState& state, AppRouter& r) {
                              return buildChatRoom(state, r, *locator, plugins, *clock);
                          });
}

ZORVA_FEATURE_MODULE(ChatRoomModule)

}  // namespace zorva
