#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/profile/domain/profile_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>

#include <memory>

namespace zorva {

class DioClient;

// The user's own profile on the server. Answers are handed back as objects without reading them;
// an answer that is not an object fails with JsonDecodeError, server and transport failures arrive
// as ApiException.
class ProfileRemoteDataSource : public ProfileSource {
public:
    explicit ProfileRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    // GET "/profile".
    QCoro::Task<QJsonObject> getProfile() override;
    // PUT "/profile" with exactly the given fields, in their order.
    QCoro::Task<QJsonObject> updateProfile(OrderedJson fields);
    // DELETE "/profile": removes the account.
    QCoro::Task<> deleteAccount();
    // POST "/profile/avatar" as multipart form data with one part "file" named "avatar.jpg"; the
    // answer is not read.
    QCoro::Task<> uploadAvatar(QByteArray jpeg);
    // PATCH "/profile/username" with {"username"}; the answer is not read. A name another user has
    // fails with ApiException 409.
    QCoro::Task<> setUsername(QString username) override;

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva
