/*
 * Sends the identity-verification requests through a client held by reference, so that client must
 * outlive this object and any call still waiting. The status and the applicant record go back as
 * plain JSON objects, which lets the repository cache them before decoding; the start answer is
 * decoded here.
 */
#include "app/features/kyc/data/kyc_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

QCoro::Task<QJsonObject> KycRemoteDataSource::getKycStatus()
{
    const QJsonValue answer = co_await dio_.get(QStringLiteral("/kyc/status"));
    co_return jsonObject(answer, QStringLiteral("kyc status"));
}

QCoro::Task<KycStartResponse> KycRemoteDataSource::startKyc()
{
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/kyc/start"), QJsonObject());
    const QJsonObject object = jsonObject(answer, QStringLiteral("kyc start"));
    co_return KycStartResponse::fromJson(object);
}

QCoro::Task<QJsonObject> KycRemoteDataSource::getApplicantData()
{
    const QJsonValue answer = co_await dio_.get(QStringLiteral("/kyc/applicant-data"));
    co_return jsonObject(answer, QStringLiteral("kyc applicant data"));
}

}  // namespace zorva
