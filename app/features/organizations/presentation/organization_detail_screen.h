#pragma once

#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScrollArea;
class QStackedLayout;

namespace zorva {

class Clock;
class KycLauncherPlatform;
class MemberListModel;
class MemberListView;
class OrgAppBar;
class ProgressSpinner;

// "/dashboard/organization/:id": one organisation with its verification, contacts and members.
// Owners and admins edit it, invite, change roles and remove members; everyone may invite from the
// bar and call any member. It draws the app's one TenantBloc and shows what that holder last
// emitted; after each change the holder reloads the organisation by itself.
class OrganizationDetailScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Clock* clock = nullptr;
        // Whether another call line may start (fewer than three held).
        std::function<bool()> canAddLine;
        // Opens (or finds) the direct conversation with a user through the messenger: its id, or
        // none when the messenger reported a failure.
        std::function<QCoro::Task<std::optional<QString>>(QString userId)> openConversation;
        // POST "/voice/rooms" for the conversation: the room's name; throws on failure.
        std::function<QCoro::Task<QString>(QString conversationId)> createRoom;
        // Invites the other side into the room; not waited for.
        std::function<void(QString conversationId, QString roomName)> sendCallInvite;
        // Runs business verification; without one a start is reported as unsupported.
        std::shared_ptr<KycLauncherPlatform> launcher;
    };

    OrganizationDetailScreen(QString id, std::shared_ptr<TenantBloc> bloc, Services services,
                             QWidget* parent = nullptr);
    ~OrganizationDetailScreen() override;

    const QString& tenantId() const { return id_; }
    // The organisation shown, when the holder's state is a loaded detail.
    std::optional<TenantEntity> shownTenant() const;
    MemberListView* memberList() const { return members_; }

    void showInviteSheet();
    void showEditSheet();
    // The member menu of a row: admin, operator, viewer, then "Delete".
    QMenu* memberMenu(const TenantMemberEntity& member);
    QCoro::Task<> confirmRemoveMember(TenantMemberEntity member);
    QCoro::Task<> callMember(TenantMemberEntity member);
    QCoro::Task<> launchKyb(QString url, QString tenantId);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void onState();
    QWidget* buildContent(const TenantEntity& tenant);
    QWidget* headerPanel(const TenantEntity& tenant, bool canManage);
    QWidget* kybPanel(const TenantEntity& tenant, bool isOwner);
    QWidget* contactsPanel(const TenantEntity& tenant);
    QWidget* membersPanel(const TenantEntity& tenant, bool canManage);
    void showError(const QString& text);

    QString id_;
    std::shared_ptr<TenantBloc> bloc_;
    Services services_;
    OrgAppBar* bar_;
    QStackedLayout* pages_;
    QWidget* progressPage_;
    ProgressSpinner* spinner_;
    QScrollArea* scroll_;
    QWidget* emptyPage_;
    MemberListModel* model_;
    MemberListView* members_ = nullptr;  // in the content shown now
    bool opened_ = false;
    bool textsShown_ = false;
};

}  // namespace zorva
