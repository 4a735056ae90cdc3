/*
 * Uploads a group picture as a multipart form and extracts the stored address from the answer.
 */
#include "app/features/groups/data/group_avatar_upload.h"

#include "app/core/api/dio_client.h"

#include <QJsonObject>

#include <stdexcept>

namespace zorva {

QCoro::Task<QString> uploadGroupAvatar(DioClient& dio, QByteArray jpeg)
{
    MultipartForm form;
    MultipartForm::File file;
    file.name = QStringLiteral("file");
    file.fileName = QStringLiteral("group_avatar.jpg");
    file.contentType = QStringLiteral("image/jpeg");
    file.bytes = std::move(jpeg);
    form.files.append(std::move(file));
    // Passes the JSON through unchanged, leaving the check to the code below.
    Converter<QJsonValue> asIs = [](const QJsonValue& v) { return v; };
    const QJsonValue answer = co_await dio.uploadFile<QJsonValue>(std::move(form), std::move(asIs));
    const QJsonValue url = answer.toObject().value(QStringLiteral("fileUrl"));
    // Also catches an answer that is no object, since toObject() then gives an empty one.
    if (!url.isString())
        throw std::runtime_error("the upload's answer has no fileUrl");
    co_return url.toString();
}

}  // namespace zorva
