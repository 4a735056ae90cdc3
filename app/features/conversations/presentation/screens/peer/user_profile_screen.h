#pragma once

#include "app/core/widgets/presence_label.h"
#include "app/features/conversations/presentation/screens/peer/peer_profile_rules.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_services.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class Clock;
class ContactRequestsBloc;
class GlyphToolButton;
class ImageCache;
class InlineSharedMedia;
class MessengerBloc;
class PageStack;
class PeerAppBar;
class PeerProfileApi;
class RingAvatar;

// Another user as the messenger sees them, at "/dashboard/user/:userId": avatar, name (or the
// user's own alias for them), user name, presence, the actions that fit the relation of the two,
// and the shared media of their direct conversation once it is known. The route's id is used as
// given (it may be a user name from a "/u/" link) and goes escaped into every request path.
//
// The profile and the contact check load together; a later change of the contact requests or the
// conversations loads both again. A failed first load shows the error view; a load that succeeds
// replaces it, and a failed reload keeps what was shown. Every step after a wait is dropped when
// the screen is gone.
class UserProfileScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        PeerProfileApi* api = nullptr;
        MessengerBloc* messenger = nullptr;
        ContactRequestsBloc* requests = nullptr;
        Clock* clock = nullptr;
        ImageCache* images = nullptr;
        // POST "/messenger/conversations" {"participantId"}: the direct conversation's id.
        std::function<QCoro::Task<QString>(QString userId)> createConversation;
        // Call lines held right now; a new call starts only below three.
        std::function<int()> heldCallLines;
        PresenceLabel::Fetch presence;
        // The system share sheet for a text, anchored at the view.
        std::function<void(const QWidget* anchor, const QString& text)> shareText;
        // The public web site whose "/u/" pages are profile links.
        QString publicSiteUrl;
        SharedMediaServices media;
    };

    static constexpr int kMaxCallLines = 3;

    UserProfileScreen(QString userId, Services services, QWidget* parent = nullptr);
    ~UserProfileScreen() override;

    const QString& userId() const { return userId_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QJsonObject>& profile() const { return profile_; }
    const peer_profile::Relation& relation() const { return relation_; }
    bool actionLoading() const { return actionLoading_; }
    const std::optional<QString>& conversationId() const { return conversationId_; }
    const std::optional<QString>& customName() const { return customName_; }
    peer_profile::ActionArea actionArea() const;
    PeerAppBar* appBar() const { return bar_; }
    QWidget* actionsBox() const { return actions_; }
    InlineSharedMedia* inlineMedia() const { return inlineMedia_; }
    PageStack* pages() const { return pages_; }

    // Loads the profile and the contact check together and waits for both.
    QCoro::Task<> loadAll();

    // The operations behind the controls.
    QCoro::Task<> sendContactRequest();
    void acceptContactRequest();
    void declineContactRequest();
    QCoro::Task<> revokeRequest();
    QCoro::Task<> blockUser();
    QCoro::Task<> unblockUser();
    QCoro::Task<> deleteContact();
    QCoro::Task<> openChat();
    QCoro::Task<> startDirectCall();
    QCoro::Task<std::optional<QString>> getOrCreateConversation();
    void showMoreMenu();
    void showShareSheet();
    void editAlias();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> loadAlias();
    void findConversation();
    void followMessenger();
    void render();
    void rebuildActions();
    void retranslate();
    void showError(const QString& text);
    QCoro::Task<> shareContact();
    void copyLink();
    // Runs a direct server step of the action table: the spinner while it runs, the failure's text
    // (with `prefix` when set) on a red bar. True when it succeeded and the screen is still shown.
    QCoro::Task<bool> runAction(QCoro::Task<> step, bool prefix = false);

    QString userId_;
    Services services_;
    PageStack* pages_;
    QWidget* profilePage_;
    PeerAppBar* bar_;
    GlyphToolButton* share_;
    GlyphToolButton* more_;
    QStackedWidget* body_;
    QLabel* errorText_;
    RingAvatar* avatar_;
    QWidget* nameRow_;
    QLabel* name_;
    GlyphToolButton* pencil_;
    QLabel* username_;
    PresenceLabel* presence_;
    QWidget* actions_;
    QVBoxLayout* content_;
    InlineSharedMedia* inlineMedia_ = nullptr;

    std::optional<QJsonObject> profile_;
    bool loading_ = true;
    std::optional<QString> error_;
    peer_profile::Relation relation_;
    bool actionLoading_ = false;
    std::optional<QString> conversationId_;
    std::optional<QString> customName_;
    bool startingCall_ = false;
    peer_profile::ReloadKey reloadKey_;
};

}  // namespace zorva
