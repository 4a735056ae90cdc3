#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace zorva {

class DioClient;

// The session calls under "/auth/sessions".
class SessionsRemoteDataSource {
public:
    explicit SessionsRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    // GET "/auth/sessions": the answer must be an array of objects, else JsonDecodeError.
    QCoro::Task<QList<QJsonObject>> getSessions();
    // DELETE "/auth/sessions/<id>", the id escaped as one path segment.
    QCoro::Task<> deleteSession(QString id);

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva
