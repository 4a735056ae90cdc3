#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace zorva {

// The server calls of contact requests, as the server sends them ("id", "senderId", "status"...).
// Each fails with the data source's errors.
class ContactRequestsRepository {
public:
    virtual ~ContactRequestsRepository() = default;

    virtual QCoro::Task<QList<QJsonObject>> received() = 0;
    virtual QCoro::Task<QList<QJsonObject>> sent() = 0;
    virtual QCoro::Task<> send(QString userId) = 0;
    // The server's answer names the direct conversation ("conversationId") the two now share.
    virtual QCoro::Task<QJsonObject> accept(QString requestId) = 0;
    virtual QCoro::Task<> reject(QString requestId) = 0;
};

}  // namespace zorva
