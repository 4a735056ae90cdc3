#pragma once

#include "app/features/organizations/domain/tenant_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

namespace zorva {

// The user's organisations on the server. Failures propagate: ApiException for the server,
// JsonDecodeError (or another std::exception) for an answer of the wrong shape.
class ITenantRepository {
public:
    virtual ~ITenantRepository() = default;

    // In the server's order; the last list fetched is used, at any age, when this fetch fails.
    virtual QCoro::Task<QList<TenantEntity>> getMyTenants() = 0;
    // With the signed-in user's own role worked out from the members.
    virtual QCoro::Task<TenantEntity> getTenant(QString id) = 0;
    // `data`: "name" and the filled-in "email", "website", "legalAddress".
    virtual QCoro::Task<> createTenant(QJsonObject data) = 0;
    virtual QCoro::Task<> updateTenant(QString id, QJsonObject data) = 0;
    virtual QCoro::Task<> inviteMember(QString tenantId, QString email, TenantRole role) = 0;
    virtual QCoro::Task<> updateMember(QString tenantId, QString memberId, TenantRole role) = 0;
    virtual QCoro::Task<> removeMember(QString tenantId, QString memberId) = 0;
    // What the invitation with `token` offers, read before it is accepted.
    virtual QCoro::Task<TenantInvitationEntity> getInvitation(QString token) = 0;
    virtual QCoro::Task<> acceptInvite(QString token) = 0;
    // The address of the verification vendor's web flow ("" when the server gave none).
    virtual QCoro::Task<QString> startKyb(QString tenantId) = 0;
};

}  // namespace zorva
