#pragma once

#include "app/features/organizations/domain/i_tenant_repository.h"

#include <QJsonObject>

#include <memory>
#include <optional>

namespace zorva {

class CacheService;
class SecureStorageService;
class TenantRemoteDataSource;

// The organisations over the "/tenant" endpoints: renames and flattens the server's objects into
// TenantEntity, works out the user's own role in a detail, and falls back to the last list fetched
// (at any age) when the list cannot be fetched.
class TenantRepositoryImpl final : public ITenantRepository {
public:
    TenantRepositoryImpl(std::shared_ptr<TenantRemoteDataSource> remote, CacheService& cache,
                         SecureStorageService& secure);

    QCoro::Task<QList<TenantEntity>> getMyTenants() override;
    QCoro::Task<TenantEntity> getTenant(QString id) override;
    QCoro::Task<> createTenant(QJsonObject data) override;
    QCoro::Task<> updateTenant(QString id, QJsonObject data) override;
    QCoro::Task<> inviteMember(QString tenantId, QString email, TenantRole role) override;
    QCoro::Task<> updateMember(QString tenantId, QString memberId, TenantRole role) override;
    QCoro::Task<> removeMember(QString tenantId, QString memberId) override;
    QCoro::Task<TenantInvitationEntity> getInvitation(QString token) override;
    QCoro::Task<> acceptInvite(QString token) override;
    QCoro::Task<QString> startKyb(QString tenantId) override;

    // The server's organisation object in the app's keys: "contactEmail", "contactPhone" and
    // "legalAddress" become "email", "phone" and "address" (a missing source clears the target),
    // "role" becomes "myRole" unless that is there, and each member's "user" is flattened into
    // "email", "firstName", "lastName" and "userId". With `currentUserId`, the role of the member
    // whose user id equals it (compared as JSON values; the last such member) becomes "myRole".
    static QJsonObject mapTenant(const QJsonObject& raw, const std::optional<QJsonValue>& currentUserId);

    // The signed-in user's id: the stored one, else the access token's "sub" (stored then). It only
    // picks the user's own row locally; the server decides every right. None when neither exists.
    QCoro::Task<std::optional<QString>> currentUserId();

private:
    QList<TenantEntity> decodeAll(const QList<QJsonObject>& raw) const;

    std::shared_ptr<TenantRemoteDataSource> remote_;
    CacheService& cache_;
    SecureStorageService& secure_;
};

}  // namespace zorva
