/*
 * Turns each organisation operation into one call on the shared client and passes back plain JSON.
 * Two helpers build the paths so that ids are escaped in one place, and the reads check the
 * answer's outer shape before handing it on. Nothing is kept between calls and no key is renamed
 * here. Parameters are taken by value because a coroutine's reference parameters could dangle once
 * it suspends.
 */
#include "app/features/organizations/data/tenant_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

namespace zorva {

namespace {

QString tenantPath(const QString& id) { return QStringLiteral("/tenant/") + escapePathSegment(id); }

// Builds on tenantPath, so the ids "t1" and "m1" give "/tenant/t1/members/m1"; updateMember adds
// "/role" to that and removeMember uses it as it is.
QString memberPath(const QString& tenantId, const QString& memberId)
{
    return tenantPath(tenantId) + QStringLiteral("/members/") + escapePathSegment(memberId);
}

QJsonObject roleBody(const QString& role) { return QJsonObject{{QStringLiteral("role"), role}}; }

}  // namespace

QCoro::Task<QList<QJsonObject>> TenantRemoteDataSource::getMyTenants()
{
    const QJsonValue answer = co_await dio_.get(QStringLiteral("/tenant"));
    // toArray() gives an empty array for other JSON types, so without this check a malformed
    // answer would look like a user with no organisations.
    if (!answer.isArray())
        throw JsonDecodeError(QStringLiteral("tenant list: not an array"));
    QList<QJsonObject> out;
    const QJsonArray array = answer.toArray();
    out.reserve(array.size());
    for (const QJsonValue& entry : array)
        out.append(jsonObject(entry, QStringLiteral("tenant list entry")));
    co_return out;
}

QCoro::Task<QJsonObject> TenantRemoteDataSource::createTenant(QJsonObject data)
{
    // The request has been answered before the shape is checked, so a decode failure here does not
    // mean that no organisation was created.
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/tenant"), data);
    co_return jsonObject(answer, QStringLiteral("created tenant"));
}

QCoro::Task<QJsonObject> TenantRemoteDataSource::getTenant(QString id)
{
    const QJsonValue answer = co_await dio_.get(tenantPath(id));
    co_return jsonObject(answer, QStringLiteral("tenant"));
}

QCoro::Task<QJsonObject> TenantRemoteDataSource::updateTenant(QString id, QJsonObject data)
{
    const QJsonValue answer = co_await dio_.put(tenantPath(id), data);
    co_return jsonObject(answer, QStringLiteral("updated tenant"));
}

QCoro::Task<> TenantRemoteDataSource::inviteMember(QString tenantId, QString email, QString role)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("role"), role}};
    co_await dio_.post(tenantPath(tenantId) + QStringLiteral("/members/invite"), body);
}

QCoro::Task<> TenantRemoteDataSource::updateMember(QString tenantId, QString memberId, QString role)
{
    const QJsonObject body = roleBody(role);
    co_await dio_.put(memberPath(tenantId, memberId) + QStringLiteral("/role"), body);
}

QCoro::Task<> TenantRemoteDataSource::removeMember(QString tenantId, QString memberId)
{
    co_await dio_.del(memberPath(tenantId, memberId));
}

QCoro::Task<QJsonObject> TenantRemoteDataSource::getInvitation(QString token)
{
    const QString path = QStringLiteral("/tenant/invites/") + escapePathSegment(token);
    // The target type is named in the call, so no separate jsonObject step follows as in the other
    // object reads.
    QCoro::Task<QJsonObject> reading = dio_.get<QJsonObject>(path);
    QJsonObject invitation = co_await std::move(reading);
    co_return invitation;
}

QCoro::Task<> TenantRemoteDataSource::acceptInvite(QString token)
{
    const QString path = QStringLiteral("/tenant/invites/") + escapePathSegment(token) + QStringLiteral("/accept");
    co_await dio_.post(path, QJsonObject());
}

QCoro::Task<QString> TenantRemoteDataSource::startKyb(QString tenantId)
{
    const QJsonValue answer = co_await dio_.post(tenantPath(tenantId) + QStringLiteral("/kyb/start"), QJsonObject());
    const QJsonObject object = jsonObject(answer, QStringLiteral("kyb start"));
    co_return JsonReader(object, QStringLiteral("kyb start")).string(QStringLiteral("webSdkUrl"));
}

}  // namespace zorva
