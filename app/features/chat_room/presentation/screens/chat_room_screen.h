#pragma once

#include "app/features/chat_room/presentation/chat_room/chat_room_controller.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QUrl;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class AnalystBloc;
class AppLocalizations;
class CallInviteBloc;
class ChatListView;
class ChatMessagesModel;
class ImageCache;
class MessageImageGallery;
class MessageBubbleDelegate;
class TypingDots;
class ChatWallpaperPictures;
class EmptyStateView;
class WallpaperService;

// The view of one conversation at "/dashboard/messenger/:id": the chat wallpaper, the header, the
// message list and the rows around the composer, over a ChatRoomController.
//
// Other parts of the room are built as their own widgets and plugged into named slots (the route's
// factory in app/features/messenger/messenger_module.cpp installs them right after constructing the
// screen):
//
//   setHeader(w)            the app bar: title, presence, call buttons, menu, in-chat search
//   addBanner(w)            rows above the list (connection banner, active group call); the owner
//                           shows and hides them
//   addBarAboveTyping(w)    rows between the list and the typing line (edit and reply previews)
//   addBarBelowTyping(w)    rows between the typing line and the bottom line (pending files,
//                           preparing and upload progress rows)
//   setInputBar(w)          the composer, shown when no other bottom line applies
//   setChannelComposer(w)   the bottom line of a channel
//   setOverlay(w)           a layer over the whole screen (the video-note recorder); the owner
//                           shows and hides it, the screen keeps it covering the screen
//
// The hooks for actions live on controller(): replyRequested / editRequested, the search marks,
// callBackRequested (missed-call chip), messageActionsRequested (long press, right click),
// addClosingStep (runs before the room marks the conversation read on closing),
// sharedFilesArrived, outboundListenRequested; the screen itself opens images (a gallery over the
// room), videos and outside links (handed to the system), links of our own hosts, contact cards
// and the call route of the invitation card.
class ChatRoomScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        ChatRoomController::Services room;
        ImageCache* images = nullptr;
        // The chosen wallpaper and the pictures it is drawn from; without both, the plain background.
        WallpaperService* wallpaper = nullptr;
        ChatWallpaperPictures* wallpaperPictures = nullptr;
        // The analyst bot's stream: the reply being written and the seams of its messages.
        AnalystBloc* analyst = nullptr;
        // The pending call invitation, dismissed from its card.
        CallInviteBloc* invites = nullptr;
        // Hands an address to the system (the browser, the default video player).
        std::function<bool(const QUrl& url)> openUrl;
    };

    enum class BottomLine { Blocked, NotContacts, Channel, InputBar };

    // The server said the conversation does not exist or is not the user's: the screen shows that
    // and the way back to the chats, with no header, list or composer.
    bool showsNotFound() const { return notFound_; }

    ChatRoomScreen(ChatRoomArgs args, Services services, QWidget* parent = nullptr);
    ~ChatRoomScreen() override;

    // ---- slots ----
    void setHeader(QWidget* header);
    void addBanner(QWidget* banner);
    void addBarAboveTyping(QWidget* bar);
    void addBarBelowTyping(QWidget* bar);
    void setInputBar(QWidget* inputBar);
    void setChannelComposer(QWidget* composer);
    void setOverlay(QWidget* overlay);
    // What the room's media viewers add: the picture gallery's save and share (called on each
    // gallery opened), and the video player (true when it took the address; otherwise the system
    // player gets it).
    void setMediaViewers(std::function<void(MessageImageGallery& gallery)> onGallery,
                         std::function<bool(const QString& url)> openVideo);

    ChatRoomController& controller() const { return *controller_; }
    ChatListView& listView() const { return *list_; }
    ChatMessagesModel& model() const { return *model_; }
    MessageBubbleDelegate& delegate() const { return *delegate_; }

    BottomLine bottomLine() const { return bottomLine_; }
    // The typing line's text; empty when nobody types.
    QString typingText() const;
    // The typing line for an entry of typing users (user id -> text), as the line shows it.
    static QString typingLineFor(const std::map<QString, QString>& entry, const AppLocalizations* t);

signals:
    // Opening pictures and videos belongs to the media viewers.
    void galleryRequested(const QStringList& urls, const QStringList& heroTags, int index);
    // ("img_" + message id per picture; the gallery the screen opens carries the same tags)
    void videoRequested(const QString& url);
    void linkActivated(const QString& link);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildBody();
    void updateContext();
    void updateEnvironment();
    // The names of the people of direct chats, for the forwarded line: all of them when the list
    // was replaced, one row's when a row changed.
    void takeContactNames();
    void takeContactName(int row);
    void updateBottomLine();
    void updateTypingLine();
    void updateNotFound();
    void retranslate();
    void onHit(int row, int hit, const QString& value);
    void onRowSeen(int row);
    void acceptInvite(int row);
    void rejectInvite(int row);

    ChatRoomArgs args_;
    Services services_;
    std::unique_ptr<ChatRoomController> controller_;
    std::unique_ptr<ChatMessagesModel> model_;
    std::unique_ptr<MessageBubbleDelegate> delegate_;

    QVBoxLayout* headerSlot_;
    QVBoxLayout* banners_;
    QStackedWidget* listArea_;
    QLabel* emptyLabel_;
    EmptyStateView* notFoundView_;
    QPushButton* backToChats_;
    ChatListView* list_;
    QVBoxLayout* aboveTyping_;
    QWidget* typingLine_;
    TypingDots* typingDots_;
    QLabel* typingLabel_;
    QVBoxLayout* belowTyping_;
    QStackedWidget* bottom_;
    QWidget* blockedLine_;
    QLabel* blockedLabel_;
    QWidget* notContactsLine_;
    QLabel* notContactsLabel_;
    QWidget* channelSlot_;
    QWidget* inputSlot_;
    QPointer<QWidget> overlay_;
    std::function<void(MessageImageGallery&)> onGallery_;
    std::function<bool(const QString&)> openVideo_;
    BottomLine bottomLine_ = BottomLine::InputBar;
    bool firstFrameDone_ = false;
    std::map<QString, QString> typingEntry_;
    bool hasTypingEntry_ = false;
    bool notFound_ = false;
};

}  // namespace zorva
