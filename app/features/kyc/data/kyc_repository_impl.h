#pragma once

#include "app/features/kyc/domain/i_kyc_repository.h"

#include <memory>

namespace zorva {

class CacheService;
class KycRemoteDataSource;

// Every fresh answer is saved before it is used; the cache is read only when the call (or the
// saving, or for the applicant record the decoding) fails: the status while at most 300,000 ms old,
// the applicant record while at most 600,000 ms old (ages on the cache's clock). Without a young
// enough entry the original failure passes on unchanged.
class KycRepositoryImpl final : public IKycRepository {
public:
    KycRepositoryImpl(std::shared_ptr<KycRemoteDataSource> remote, CacheService& cache);

    QCoro::Task<QJsonObject> getKycStatus() override;
    QCoro::Task<KycStartResponse> startKyc() override;
    QCoro::Task<SumsubApplicantEntity> getApplicantData() override;

private:
    std::shared_ptr<KycRemoteDataSource> remote_;
    CacheService& cache_;
};

}  // namespace zorva
