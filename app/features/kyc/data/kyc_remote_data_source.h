#pragma once

#include "app/features/kyc/domain/sumsub_applicant_entity.h"

#include <QCoroTask>
#include <QJsonObject>

namespace zorva {

class DioClient;

// The "/kyc" endpoints. Each answer must be a JSON object (JsonDecodeError otherwise); server
// failures arrive as ApiException.
class KycRemoteDataSource {
public:
    explicit KycRemoteDataSource(DioClient& dio) : dio_(dio) {}

    QCoro::Task<QJsonObject> getKycStatus();
    // POST "/kyc/start" with {}.
    QCoro::Task<KycStartResponse> startKyc();
    QCoro::Task<QJsonObject> getApplicantData();

private:
    DioClient& dio_;
};

}  // namespace zorva
