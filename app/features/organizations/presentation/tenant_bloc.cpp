/*
 * Turns organisation events into repository calls and reports their course as states. Loading,
 * creating, accepting an invitation and starting a verification emit TenantLoading first and then
 * their result. Updates, invitations, role changes and removals go through change(), which emits a
 * success and then adds a detail event, so the reload runs through onDetail(). Failures caught on
 * either path end in fail().
 */
#include "app/features/organizations/presentation/tenant_bloc.h"

#include "app/core/api/api_exception.h"

namespace zorva {

TenantBloc::TenantBloc(std::shared_ptr<ITenantRepository> repository, QObject* parent)
    : Bloc(TenantInitial{}, QStringLiteral("[TenantBloc]"), parent), repository_(std::move(repository))
{
    // Ties each alternative of TenantEvent to its handler; a new alternative needs its own line
    // here.
    on<TenantsLoadRequested>(&TenantBloc::onLoad);
    on<TenantDetailRequested>(&TenantBloc::onDetail);
    on<TenantCreateSubmitted>(&TenantBloc::onCreate);
    on<TenantUpdateSubmitted>(&TenantBloc::onUpdate);
    on<TenantMemberInvited>(&TenantBloc::onInvite);
    on<TenantMemberRoleChanged>(&TenantBloc::onRoleChange);
    on<TenantMemberRemoved>(&TenantBloc::onRemoveMember);
    on<TenantInviteAccepted>(&TenantBloc::onAcceptInvite);
    on<TenantKybStartRequested>(&TenantBloc::onKybStart);
    on<TenantKybSdkCompleted>(&TenantBloc::onKybComplete);
}

// The handlers catch by reference, so the cast still sees the real type. An ApiException shows its
// own message; another exception, such as a decoding failure, shows the key of the step that
// failed.
void TenantBloc::fail(const std::exception& error, const char* fixedKey)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        emitState(TenantError{api->message()});
    else
        emitState(TenantError{QString::fromLatin1(fixedKey)});
}

QCoro::Task<> TenantBloc::onLoad(const TenantsLoadRequested&)
{
    emitState(TenantLoading{});
    try {
        QList<TenantEntity> tenants = co_await guarded(repository_->getMyTenants());
        emitState(TenantsLoaded{std::move(tenants)});
    } catch (const std::exception& error) {
        fail(error, "error.failedToLoadOrgs");
    }
}

QCoro::Task<> TenantBloc::onDetail(const TenantDetailRequested& event)
{
    // Copied before the first co_await: the event is only a reference, and it may be gone when the
    // coroutine resumes.
    const QString id = event.tenantId;
    emitState(TenantLoading{});
    try {
        TenantEntity tenant = co_await guarded(repository_->getTenant(id));
        emitState(TenantDetailLoaded{std::move(tenant)});
    } catch (const std::exception& error) {
        fail(error, "error.failedToLoadOrg");
    }
}

QCoro::Task<> TenantBloc::onCreate(const TenantCreateSubmitted& event)
{
    const QJsonObject data = event.data;
    emitState(TenantLoading{});
    try {
        co_await guarded(repository_->createTenant(data));
        // createTenant() returns no value, so the new organisation is shown by fetching the whole
        // list again.
        QList<TenantEntity> tenants = co_await guarded(repository_->getMyTenants());
        emitState(TenantsLoaded{std::move(tenants)});
    } catch (const std::exception& error) {
        fail(error, "error.failedToCreateOrg");
    }
}

// Takes its arguments by value so that they live in the coroutine across the wait; `failureKey`
// must point to a string that outlives it, as the literals passed here do. No TenantLoading is
// emitted, so the current state stays until the work ends.
QCoro::Task<> TenantBloc::change(QCoro::Task<> work, QString tenantId, QString success, const char* failureKey)
{
    try {
        // The task's exception is rethrown by co_await, which is why the wait is inside the try. A
        // task can only be moved, not copied.
        co_await guarded(std::move(work));
    } catch (const std::exception& error) {
        fail(error, failureKey);
        // Leaves here so that a failed change neither reports success nor reloads.
        co_return;
    }
    // Success goes out before the reload is added, because the reload's TenantLoading replaces it
    // as the current state.
    emitState(TenantActionSuccess{success});
    add(TenantDetailRequested{tenantId});
}

QCoro::Task<> TenantBloc::onUpdate(const TenantUpdateSubmitted& event)
{
    // Needs no local copies: the event is read only while the arguments are built, before this
    // coroutine first waits.
    co_await change(repository_->updateTenant(event.tenantId, event.data), event.tenantId,
                    QStringLiteral("success.orgUpdated"), "error.failedToUpdateOrg");
}

QCoro::Task<> TenantBloc::onInvite(const TenantMemberInvited& event)
{
    co_await change(repository_->inviteMember(event.tenantId, event.email, event.role), event.tenantId,
                    QStringLiteral("inviteSent:") + event.email, "error.failedToInvite");
}

QCoro::Task<> TenantBloc::onRoleChange(const TenantMemberRoleChanged& event)
{
    co_await change(repository_->updateMember(event.tenantId, event.memberId, event.role), event.tenantId,
                    QStringLiteral("success.roleChanged"), "error.failedToChangeRole");
}

QCoro::Task<> TenantBloc::onRemoveMember(const TenantMemberRemoved& event)
{
    co_await change(repository_->removeMember(event.tenantId, event.memberId), event.tenantId,
                    QStringLiteral("success.memberRemoved"), "error.failedToRemoveMember");
}

QCoro::Task<> TenantBloc::onAcceptInvite(const TenantInviteAccepted& event)
{
    const QString token = event.token;
    emitState(TenantLoading{});
    try {
        co_await guarded(repository_->acceptInvite(token));
        QList<TenantEntity> tenants = co_await guarded(repository_->getMyTenants());
        emitState(TenantsLoaded{std::move(tenants)});
    } catch (const std::exception& error) {
        fail(error, "error.failedToAcceptInvite");
    }
}

QCoro::Task<> TenantBloc::onKybStart(const TenantKybStartRequested& event)
{
    const QString id = event.tenantId;
    emitState(TenantLoading{});
    try {
        QString url = co_await guarded(repository_->startKyb(id));
        // The id goes out with the URL, so that the listener can name the organisation in
        // TenantKybSdkCompleted.
        emitState(TenantKybSdkReady{std::move(url), id});
    } catch (const std::exception& error) {
        fail(error, "error.failedToStartKyb");
    }
}

// Asks the repository for nothing itself; the detail event fetches the organisation anew. With no
// co_await in the body, the co_return is what makes this a coroutine.
QCoro::Task<> TenantBloc::onKybComplete(const TenantKybSdkCompleted& event)
{
    emitState(TenantKybDone{});
    add(TenantDetailRequested{event.tenantId});
    co_return;
}

}  // namespace zorva
