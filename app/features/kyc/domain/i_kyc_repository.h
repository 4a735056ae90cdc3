#pragma once

#include "app/features/kyc/domain/sumsub_applicant_entity.h"

#include <QCoroTask>
#include <QJsonObject>

namespace zorva {

// The user's identity verification on the server. The status and the applicant record fall back
// to a short-lived cache when the server call fails; starting has no fallback.
class IKycRepository {
public:
    virtual ~IKycRepository() = default;
    virtual QCoro::Task<QJsonObject> getKycStatus() = 0;
    virtual QCoro::Task<KycStartResponse> startKyc() = 0;
    virtual QCoro::Task<SumsubApplicantEntity> getApplicantData() = 0;
};

}  // namespace zorva
