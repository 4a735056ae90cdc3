/*
 * Maps each profile operation to one request on the shared REST client. Reads and field updates
 * return the answered object undecoded, while the other calls only wait for completion, so a
 * caller learns of failure through the exception alone.
 */
#include "app/features/profile/data/profile_remote_data_source.h"

#include "app/core/api/dio_client.h"

namespace zorva {

QCoro::Task<QJsonObject> ProfileRemoteDataSource::getProfile()
{
    co_return co_await dio_->get<QJsonObject>(QStringLiteral("/profile"));
}

QCoro::Task<QJsonObject> ProfileRemoteDataSource::updateProfile(OrderedJson fields)
{
    co_return co_await dio_->put<QJsonObject>(QStringLiteral("/profile"), std::move(fields));
}

QCoro::Task<> ProfileRemoteDataSource::deleteAccount() { co_await dio_->del(QStringLiteral("/profile")); }

QCoro::Task<> ProfileRemoteDataSource::uploadAvatar(QByteArray jpeg)
{
    MultipartForm form;
    // The bytes are moved into the form, and the form into the request body, so the image is not
    // copied here.
    form.files.append(
        {QStringLiteral("file"), QStringLiteral("avatar.jpg"), QStringLiteral("image/jpeg"), {}, std::move(jpeg)});
    co_await dio_->post(QStringLiteral("/profile/avatar"), RequestBody(std::move(form)));
}

QCoro::Task<> ProfileRemoteDataSource::setUsername(QString username)
{
    const QJsonObject body{{QStringLiteral("username"), username}};
    co_await dio_->patch(QStringLiteral("/profile/username"), body);
}

}  // namespace zorva
