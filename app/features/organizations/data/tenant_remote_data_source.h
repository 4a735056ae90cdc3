#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace zorva {

class DioClient;

// The "/tenant" endpoints, one call each. Every id and token goes into the path escaped (a token
// comes from an outside link). Server failures arrive as ApiException; an answer of the wrong
// shape as JsonDecodeError.
class TenantRemoteDataSource {
public:
    explicit TenantRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // GET "/tenant": the answer must be an array of objects.
    QCoro::Task<QList<QJsonObject>> getMyTenants();
    // POST "/tenant"; the answer must be an object.
    QCoro::Task<QJsonObject> createTenant(QJsonObject data);
    QCoro::Task<QJsonObject> getTenant(QString id);
    QCoro::Task<QJsonObject> updateTenant(QString id, QJsonObject data);
    // `role` is the wire text.
    QCoro::Task<> inviteMember(QString tenantId, QString email, QString role);
    QCoro::Task<> updateMember(QString tenantId, QString memberId, QString role);
    QCoro::Task<> removeMember(QString tenantId, QString memberId);
    // GET "/tenant/invites/<token>": what the invitation offers; the answer must be an object.
    QCoro::Task<QJsonObject> getInvitation(QString token);
    // POST "/tenant/invites/<token>/accept" with {}.
    QCoro::Task<> acceptInvite(QString token);
    // The answer's "webSdkUrl", "" when missing or null; another type fails.
    QCoro::Task<QString> startKyb(QString tenantId);

private:
    DioClient& dio_;
};

}  // namespace zorva
