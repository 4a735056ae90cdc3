#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/organizations/domain/i_tenant_repository.h"

#include <QJsonObject>

#include <memory>
#include <variant>

namespace zorva {

struct TenantsLoadRequested {
    bool operator==(const TenantsLoadRequested&) const = default;
};
struct TenantDetailRequested {
    QString tenantId;
    bool operator==(const TenantDetailRequested&) const = default;
};
struct TenantCreateSubmitted {
    QJsonObject data;
    bool operator==(const TenantCreateSubmitted&) const = default;
};
struct TenantUpdateSubmitted {
    QString tenantId;
    QJsonObject data;
    bool operator==(const TenantUpdateSubmitted&) const = default;
};
struct TenantMemberInvited {
    QString tenantId;
    QString email;
    TenantRole role = TenantRole::Viewer;
    bool operator==(const TenantMemberInvited&) const = default;
};
struct TenantMemberRoleChanged {
    QString tenantId;
    QString memberId;
    TenantRole role = TenantRole::Viewer;
    bool operator==(const TenantMemberRoleChanged&) const = default;
};
struct TenantMemberRemoved {
    QString tenantId;
    QString memberId;
    bool operator==(const TenantMemberRemoved&) const = default;
};
struct TenantInviteAccepted {
    QString token;
    bool operator==(const TenantInviteAccepted&) const = default;
};
struct TenantKybStartRequested {
    QString tenantId;
    bool operator==(const TenantKybStartRequested&) const = default;
};
struct TenantKybSdkCompleted {
    QString tenantId;
    bool operator==(const TenantKybSdkCompleted&) const = default;
};
using TenantEvent =
    std::variant<TenantsLoadRequested, TenantDetailRequested, TenantCreateSubmitted, TenantUpdateSubmitted,
                 TenantMemberInvited, TenantMemberRoleChanged, TenantMemberRemoved, TenantInviteAccepted,
                 TenantKybStartRequested, TenantKybSdkCompleted>;

struct TenantInitial {
    bool operator==(const TenantInitial&) const = default;
};
// A load, a creation, an invitation's acceptance or a verification start is running.
struct TenantLoading {
    bool operator==(const TenantLoading&) const = default;
};
struct TenantsLoaded {
    QList<TenantEntity> tenants;
    bool operator==(const TenantsLoaded&) const = default;
};
struct TenantDetailLoaded {
    TenantEntity tenant;
    bool operator==(const TenantDetailLoaded&) const = default;
};
// A success key ("success.roleChanged", ...) or "inviteSent:" followed by the address.
struct TenantActionSuccess {
    QString message;
    bool operator==(const TenantActionSuccess&) const = default;
};
// A server sentence or a dotted error key.
struct TenantError {
    QString message;
    bool operator==(const TenantError&) const = default;
};
struct TenantKybSdkReady {
    QString webSdkUrl;
    QString tenantId;
    bool operator==(const TenantKybSdkReady&) const = default;
};
struct TenantKybDone {
    bool operator==(const TenantKybDone&) const = default;
};
using TenantState = std::variant<TenantInitial, TenantLoading, TenantsLoaded, TenantDetailLoaded, TenantActionSuccess,
                                 TenantError, TenantKybSdkReady, TenantKybDone>;

// The organisations the list, detail and invite screens share: one holder for the whole app.
// Every change that succeeds reloads its organisation through TenantDetailRequested. A failure
// becomes TenantError with the ApiException's message, or the handler's fixed key for any other
// failure; an equal error is not emitted twice.
class TenantBloc final : public Bloc<TenantEvent, TenantState> {
    Q_OBJECT
public:
    explicit TenantBloc(std::shared_ptr<ITenantRepository> repository, QObject* parent = nullptr);

private:
    QCoro::Task<> onLoad(const TenantsLoadRequested& event);
    QCoro::Task<> onDetail(const TenantDetailRequested& event);
    QCoro::Task<> onCreate(const TenantCreateSubmitted& event);
    QCoro::Task<> onUpdate(const TenantUpdateSubmitted& event);
    QCoro::Task<> onInvite(const TenantMemberInvited& event);
    QCoro::Task<> onRoleChange(const TenantMemberRoleChanged& event);
    QCoro::Task<> onRemoveMember(const TenantMemberRemoved& event);
    QCoro::Task<> onAcceptInvite(const TenantInviteAccepted& event);
    QCoro::Task<> onKybStart(const TenantKybStartRequested& event);
    QCoro::Task<> onKybComplete(const TenantKybSdkCompleted& event);

    // Runs a change; on success emits `success` and reloads the organisation.
    QCoro::Task<> change(QCoro::Task<> work, QString tenantId, QString success, const char* failureKey);
    void fail(const std::exception& error, const char* fixedKey);

    std::shared_ptr<ITenantRepository> repository_;
};

}  // namespace zorva
