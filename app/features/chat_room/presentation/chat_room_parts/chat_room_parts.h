#pragma once

#include "app/features/chat_room/presentation/chat_attach/chat_attachments.h"
#include "app/features/chat_room/presentation/chat_header/chat_header_model.h"
#include "app/features/chat_room/presentation/chat_media/chat_media_services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

namespace engine {
class AudioPlayerPlugin;
class AudioRecorderPlugin;
class FileDialogsPlugin;
class SaveToGalleryPlugin;
class VideoMediaPlugin;
}  // namespace engine

class CallMicrophonePort;
class DesktopShare;
class ActiveCallBanner;
class AttachmentSenders;
class ChannelComposer;
class LiveCellPool;
class PollApi;
class RoomClient;
class ChatAppBar;
class ChatNotes;
class FileCache;
class FileOpener;
class PrivateTempFiles;
class ChatCallButton;
class ChatCallStarter;
class ChatRoomScreen;
class ChatSearch;
struct ChannelMembershipSetup;
class ComposerController;
class ConnectivityBanner;
class IMessengerRepository;
class IPresenceRepository;
class GroupsBloc;
class ImageCache;
class InputBar;
class MeshStatusBloc;
class MessageDraftService;
class MessageActionsController;
class MessageFileSaver;
class PlainDownloader;
class PresenceLabel;
class SecureStorageService;

// The header, the composer, calls and the message actions of one chat room, built and plugged
// into the room's slots and hooks. It lives as long as the screen (its parent).
class ChatRoomParts : public QObject {
    Q_OBJECT
public:
    struct Services {
        IMessengerRepository& repository;
        MessageDraftService* drafts = nullptr;
        SecureStorageService* secure = nullptr;
        // How many call lines the user holds now; none counts as no line.
        std::function<int()> heldCallLines;
        MeshStatusBloc* mesh = nullptr;
        // The group calls going on; none shows no active-call banner.
        GroupsBloc* groups = nullptr;
        PlainDownloader* downloader = nullptr;
        ImageCache* images = nullptr;
        engine::FileDialogsPlugin* fileDialogs = nullptr;
        // Where the direct chat's peer's last-seen line comes from; none shows no line.
        IPresenceRepository* presence = nullptr;
        // The account's attachment senders; none sends no attachments.
        AttachmentSenders* senders = nullptr;
        // Pickers that replace the file dialogs' (tests, the camera layer); an empty one falls
        // back to the file dialogs (the camera to nothing).
        ChatAttachments::Pickers pickers;
        // The poll calls; none shows polls as their placeholders and creates none.
        std::shared_ptr<PollApi> polls;
        // The media-room client the listen-in sheet joins rooms with; none opens no sheet.
        RoomClient* rooms = nullptr;
        // Sound, video, the gallery and the share sheet of the players, notes and viewers; a
        // missing one leaves its part silent.
        engine::AudioPlayerPlugin* audio = nullptr;
        engine::AudioRecorderPlugin* recorder = nullptr;
        // The running call's microphone, which notes recorded during a call hear.
        const CallMicrophonePort* callMicrophone = nullptr;
        engine::VideoMediaPlugin* video = nullptr;
        engine::SaveToGalleryPlugin* gallery = nullptr;
        DesktopShare* share = nullptr;
        // Hands a file URL to the system's default application.
        std::function<bool(const QUrl&)> launch;
        // Asks before a file that could run code opens; none asks with the confirmation dialog.
        std::function<QCoro::Task<bool>(QString fileName)> confirmRunnable;
        // The private directory of files kept for a while; empty: the user's own (PrivateTempFiles).
        QString tempRoot;
    };

    // Builds every part and installs it in `screen`; the screen owns the result.
    static ChatRoomParts* install(ChatRoomScreen& screen, Services services);
    // The question asked over `anchor` before a file whose type could run code is opened: true
    // lets it open; false when `anchor` is gone.
    static std::function<QCoro::Task<bool>(QString fileName)> askBeforeRunnable(QWidget* anchor);
    ~ChatRoomParts() override;

    ComposerController& composer() const { return *composer_; }
    ChatAppBar& appBar() const { return *appBar_; }
    InputBar& inputBar() const { return *inputBar_; }
    ChatSearch& search() const { return *search_; }
    ChatCallStarter& calls() const { return *callStarter_; }
    MessageActionsController& actions() const { return *actions_; }
    ChatAttachments& attachments() const { return *attachments_; }
    ChannelComposer& channelComposer() const { return *channelComposer_; }
    LiveCellPool& livePool() const { return *pool_; }
    ChatNotes& notes() const { return *notes_; }
    // What the players, documents and viewers of this room use.
    const ChatMediaServices& media() const { return media_; }
    // The poll creation sheet over the room.
    void showCreatePoll();
    // What the header's transport badge shows now.
    const BadgeSelection& badge() const { return badge_; }

signals:
    void badgeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatRoomParts(ChatRoomScreen& screen, Services services);

    void buildComposer();
    void buildHeader();
    void buildCalls();
    void buildActions();
    void buildAttachments();
    void buildPolls();
    void buildChannel();
    void buildListenIn();
    void buildMedia();
    void buildNotes();
    ChatAttachments::Pickers defaultPickers() const;
    // What the parts call to open a page over the room and to leave it: the navigator above the
    // room's screen, looked up at each call.
    std::function<void(const QString& location)> pushPage();
    std::function<void()> leaveRoom();
    void refreshConversation();
    void refreshBadge();
    void showMuteSheet();
    ChannelMembershipSetup channelMembership();
    void onMenuAction(const QString& value, bool isMuted);
    void rebuildPreviewBars();
    void showBar(const QString& text, std::chrono::milliseconds shownFor, bool error);
    QCoro::Task<std::optional<QString>> askSavePath(QString suggestedName);

    ChatRoomScreen& screen_;
    Services services_;
    ComposerController* composer_ = nullptr;
    InputBar* inputBar_ = nullptr;
    QWidget* previewBars_ = nullptr;
    ChatSearch* search_ = nullptr;
    ChatAppBar* appBar_ = nullptr;
    ConnectivityBanner* connectivity_ = nullptr;
    ActiveCallBanner* activeCall_ = nullptr;
    ChatCallStarter* callStarter_ = nullptr;
    ChatCallButton* callButton_ = nullptr;
    QPointer<PresenceLabel> presence_;
    std::optional<QString> presenceUserId_;
    std::optional<QString> pictureUrl_;
    MessageFileSaver* saver_ = nullptr;
    MessageActionsController* actions_ = nullptr;
    ChatAttachments* attachments_ = nullptr;
    ChannelComposer* channelComposer_ = nullptr;
    LiveCellPool* pool_ = nullptr;
    std::unique_ptr<PrivateTempFiles> temp_;
    std::unique_ptr<FileCache> mediaCache_;
    std::unique_ptr<FileCache> documents_;
    std::unique_ptr<FileOpener> opener_;
    ChatMediaServices media_;
    ChatNotes* notes_ = nullptr;
    std::uint64_t conversationsRevision_ = ~0ULL;
    BadgeSelection badge_;
};

}  // namespace zorva
