/*
 * Puts a cache behind the remote calls for the status and the applicant record. A fresh answer is
 * saved and returned inside the try block; after a failure control drops below it, where a cached
 * entry is used or the failure is thrown again. Starting verification goes straight to the server
 * and touches no cache.
 */
#include "app/features/kyc/data/kyc_repository_impl.h"

#include "app/core/storage/cache_service.h"
#include "app/features/kyc/data/kyc_remote_data_source.h"

#include <exception>

namespace zorva {

KycRepositoryImpl::KycRepositoryImpl(std::shared_ptr<KycRemoteDataSource> remote, CacheService& cache)
    : remote_(std::move(remote)), cache_(cache)
{
}

QCoro::Task<QJsonObject> KycRepositoryImpl::getKycStatus()
{
    // Holds the original exception with its type, so that KycBloc::fail can still recognise an
    // ApiException after the rethrow.
    std::exception_ptr failure;
    try {
        QJsonObject status = co_await remote_->getKycStatus();
        co_await cache_.saveKycStatus(status);
        co_return status;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    const std::optional<QJsonObject> cached = cache_.getKycStatus();
    if (!cached)
        std::rethrow_exception(failure);
    co_return *cached;
}

QCoro::Task<KycStartResponse> KycRepositoryImpl::startKyc()
{
    KycStartResponse answer = co_await remote_->startKyc();
    co_return answer;
}

QCoro::Task<SumsubApplicantEntity> KycRepositoryImpl::getApplicantData()
{
    std::exception_ptr failure;
    try {
        const QJsonObject data = co_await remote_->getApplicantData();
        co_await cache_.saveSumsubData(data);
        co_return SumsubApplicantEntity::fromJson(data);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    const std::optional<QJsonObject> cached = cache_.getSumsubData();
    if (!cached)
        std::rethrow_exception(failure);
    // This decoding stands outside the try block, so its own error goes straight to the caller.
    co_return SumsubApplicantEntity::fromJson(*cached);
}

}  // namespace zorva
