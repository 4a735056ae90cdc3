#pragma once

#include "app/features/profile/domain/i_profile_repository.h"

#include <memory>

namespace zorva {

class CacheService;
class ProfileRemoteDataSource;

// Reads the profile through the data source and keeps the server's raw answer in the profile
// cache, so keys the record does not know (such as "newDeviceApproval") survive there too.
class ProfileRepositoryImpl final : public IProfileRepository {
public:
    ProfileRepositoryImpl(std::shared_ptr<ProfileRemoteDataSource> remote, CacheService& cache)
        : remote_(std::move(remote)), cache_(cache)
    {
    }

    QCoro::Task<UserEntity> getProfile() override;
    QCoro::Task<UserEntity> updateProfile(OrderedJson fields) override;
    std::optional<UserEntity> getCachedProfile() const override;

private:
    QCoro::Task<UserEntity> readAndStore();

    std::shared_ptr<ProfileRemoteDataSource> remote_;
    CacheService& cache_;
};

}  // namespace zorva
