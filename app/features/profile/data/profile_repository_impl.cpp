/*
 * Combines the remote profile with the local cache. Both reading and updating end in
 * readAndStore(), which fetches the profile, caches the raw object and decodes it; only
 * getProfile() falls back to the cache when that fails.
 */
#include "app/features/profile/data/profile_repository_impl.h"

#include "app/core/storage/cache_service.h"
#include "app/core/utils/log.h"
#include "app/features/profile/data/profile_remote_data_source.h"

namespace zorva {

Q_LOGGING_CATEGORY(lcProfileRepository, "zorva.profile")

QCoro::Task<UserEntity> ProfileRepositoryImpl::readAndStore()
{
    const QJsonObject raw = co_await remote_->getProfile();
    co_await cache_.saveProfile(raw);
    co_return UserEntity::fromJson(raw);
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::getProfile()
{
    // Kept beyond the catch block so that, with nothing cached, the caller gets the original
    // failure.
    std::exception_ptr firstFailure;
    try {
        UserEntity fresh = co_await readAndStore();
        co_return fresh;
    } catch (...) {
        firstFailure = std::current_exception();
    }
    const std::optional<QJsonObject> cached = cache_.getProfile();
    if (!cached)
        std::rethrow_exception(firstFailure);
    // An undecodable cached answer is this call's failure.
    co_return UserEntity::fromJson(*cached);
}

QCoro::Task<UserEntity> ProfileRepositoryImpl::updateProfile(OrderedJson fields)
{
    // The answer to the change is dropped; the following read supplies both the returned user and
    // the cached object.
    co_await remote_->updateProfile(std::move(fields));
    UserEntity readBack = co_await readAndStore();
    co_return readBack;
}

std::optional<UserEntity> ProfileRepositoryImpl::getCachedProfile() const
{
    const std::optional<QJsonObject> cached = cache_.getProfile();
    if (!cached)
        return std::nullopt;
    // Unlike getProfile(), a decoding failure here is logged and reported as no profile, so
    // callers need not catch it.
    try {
        return UserEntity::fromJson(*cached);
    } catch (const std::exception& caught) {
        logHandled(lcProfileRepository, QStringLiteral("[Profile] cached profile does not decode"), caught);
        return std::nullopt;
    }
}

}  // namespace zorva
