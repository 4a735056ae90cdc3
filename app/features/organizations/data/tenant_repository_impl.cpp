/*
 * Sits between the raw "/tenant" calls and the typed entities. Organisation reads pass the
 * server's JSON through mapTenant and then through the strict fromJson decoders; writes turn the
 * role enum into its wire text and forward. Only the list is cached, and it is stored before any
 * renaming, so fresh and cached lists go through the same mapping. The detail read also needs the
 * signed-in user's id, taken from secure storage or from the access token.
 */
#include "app/features/organizations/data/tenant_repository_impl.h"

#include "app/core/storage/cache_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/jwt.h"
#include "app/core/utils/log.h"
#include "app/features/organizations/data/tenant_remote_data_source.h"

#include <QJsonArray>

#include <exception>

namespace zorva {

TenantRepositoryImpl::TenantRepositoryImpl(std::shared_ptr<TenantRemoteDataSource> remote, CacheService& cache,
                                           SecureStorageService& secure)
    : remote_(std::move(remote)), cache_(cache), secure_(secure)
{
}

QJsonObject TenantRepositoryImpl::mapTenant(const QJsonObject& raw, const std::optional<QJsonValue>& currentUserId)
{
    QJsonObject out = raw;
    // Always set: the server's own "email", "phone" or "address" never survive the renaming.
    out.insert(QStringLiteral("email"), raw.value(QStringLiteral("contactEmail")));
    out.insert(QStringLiteral("phone"), raw.value(QStringLiteral("contactPhone")));
    out.insert(QStringLiteral("address"), raw.value(QStringLiteral("legalAddress")));
    // A missing source leaves the key undefined, which the decoder reads as none.
    for (const char* key : {"email", "phone", "address"})
        if (out.value(QLatin1String(key)).isUndefined())
            out.insert(QLatin1String(key), QJsonValue::Null);
    // A "myRole" that is present wins here even when it is null. A member match further down
    // overrides both: "role" "VIEWER" becomes "myRole" "VIEWER", then "ADMIN" if the current
    // user's own member entry says so.
    if (raw.contains(QStringLiteral("role")) && !raw.contains(QStringLiteral("myRole")))
        out.insert(QStringLiteral("myRole"), raw.value(QStringLiteral("role")));

    const QJsonValue members = raw.value(QStringLiteral("members"));
    if (members.isArray()) {
        QJsonArray mapped;
        for (const QJsonValue& entry : members.toArray()) {
            if (!entry.isObject()) {
                // Kept as it is so that the member decoder rejects it; dropping it would hide a
                // malformed answer.
                mapped.append(entry);
                continue;
            }
            QJsonObject member = entry.toObject();
            const QJsonValue userValue = member.value(QStringLiteral("user"));
            if (userValue.isObject()) {
                const QJsonObject user = userValue.toObject();
                const QJsonValue email = user.value(QStringLiteral("email"));
                // The member decoder requires "email" as a string, so a user without one gets ""
                // instead of failing the whole organisation.
                member.insert(QStringLiteral("email"),
                              email.isUndefined() || email.isNull() ? QJsonValue(QString()) : email);
                for (const char* key : {"firstName", "lastName"}) {
                    const QJsonValue value = user.value(QLatin1String(key));
                    member.insert(QLatin1String(key), value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
                }
                const QJsonValue id = user.value(QStringLiteral("id"));
                member.insert(QStringLiteral("userId"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id);
                // The comparison takes the JSON type into account: the number 7 does not equal
                // "7". The undefined check keeps a user without an id from matching an undefined
                // current id.
                if (currentUserId && !id.isUndefined() && id == *currentUserId)
                    out.insert(QStringLiteral("myRole"), member.value(QStringLiteral("role")));
            }
            mapped.append(member);
        }
        out.insert(QStringLiteral("members"), mapped);
    }
    return out;
}

QCoro::Task<std::optional<QString>> TenantRepositoryImpl::currentUserId()
{
    const std::optional<QString> stored = co_await secure_.getUserId();
    if (stored)
        co_return stored;
    const std::optional<QString> token = co_await secure_.getAccessToken();
    if (!token)
        co_return std::nullopt;
    const std::optional<QString> subject = jwtSubject(*token);
    if (!subject)
        co_return std::nullopt;
    // Saving only spares later calls the token lookup, so a failure is logged and the subject is
    // still returned.
    try {
        co_await secure_.saveUserId(*subject);
    } catch (const std::exception& error) {
        // The id still names the user's own row for this answer.
        logHandled(lcStorage, QStringLiteral("[tenant] user id not stored"), error);
    }
    co_return subject;
}

QList<TenantEntity> TenantRepositoryImpl::decodeAll(const QList<QJsonObject>& raw) const
{
    QList<TenantEntity> out;
    out.reserve(raw.size());
    // No user id is passed, so in lists "myRole" comes only from the server's own "myRole" or
    // "role".
    for (const QJsonObject& entry : raw)
        out.append(TenantEntity::fromJson(mapTenant(entry, std::nullopt)));
    return out;
}

QCoro::Task<QList<TenantEntity>> TenantRepositoryImpl::getMyTenants()
{
    // Holds the error past the handler, so that it can be rethrown with its type when there is no
    // cached list.
    std::exception_ptr failure;
    try {
        const QList<QJsonObject> raw = co_await remote_->getMyTenants();
        QJsonArray list;
        for (const QJsonObject& entry : raw)
            list.append(entry);
        co_await cache_.saveTenants(list);
        co_return decodeAll(raw);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // An empty cached list is still a list and is returned; only an absent one brings back the
    // fetch error.
    const std::optional<QList<QJsonObject>> cached = cache_.getTenants();
    if (!cached)
        std::rethrow_exception(failure);
    co_return decodeAll(*cached);
}

QCoro::Task<TenantEntity> TenantRepositoryImpl::getTenant(QString id)
{
    const QJsonObject raw = co_await remote_->getTenant(id);
    // Looked up only after the fetch succeeded. Without an id the mapping still works, and the
    // role then rests on what the server put in the object itself.
    const std::optional<QString> me = co_await currentUserId();
    std::optional<QJsonValue> meValue;
    if (me)
        meValue = QJsonValue(*me);
    co_return TenantEntity::fromJson(mapTenant(raw, meValue));
}

// The created object is checked by the data source and then dropped; a caller that wants it has to
// fetch again.
QCoro::Task<> TenantRepositoryImpl::createTenant(QJsonObject data) { co_await remote_->createTenant(data); }

QCoro::Task<> TenantRepositoryImpl::updateTenant(QString id, QJsonObject data)
{
    co_await remote_->updateTenant(id, data);
}

QCoro::Task<> TenantRepositoryImpl::inviteMember(QString tenantId, QString email, TenantRole role)
{
    co_await remote_->inviteMember(tenantId, email, tenantRoleWire(role));
}

QCoro::Task<> TenantRepositoryImpl::updateMember(QString tenantId, QString memberId, TenantRole role)
{
    co_await remote_->updateMember(tenantId, memberId, tenantRoleWire(role));
}

QCoro::Task<> TenantRepositoryImpl::removeMember(QString tenantId, QString memberId)
{
    co_await remote_->removeMember(tenantId, memberId);
}

QCoro::Task<TenantInvitationEntity> TenantRepositoryImpl::getInvitation(QString token)
{
    QCoro::Task<QJsonObject> reading = remote_->getInvitation(std::move(token));
    const QJsonObject answer = co_await std::move(reading);
    // Invitations are decoded with the server's own keys; mapTenant is not applied.
    co_return TenantInvitationEntity::fromJson(answer);
}

QCoro::Task<> TenantRepositoryImpl::acceptInvite(QString token) { co_await remote_->acceptInvite(token); }

QCoro::Task<QString> TenantRepositoryImpl::startKyb(QString tenantId)
{
    const QString url = co_await remote_->startKyb(tenantId);
    co_return url;
}

}  // namespace zorva
