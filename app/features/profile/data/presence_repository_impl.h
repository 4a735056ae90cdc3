/*
 * Binds the presence interface to the HTTP data source, so that callers such as the heartbeat
 * depend on the interface alone.
 */
#pragma once

#include "app/features/profile/domain/i_presence_repository.h"

#include <memory>

namespace zorva {

class PresenceRemoteDataSource;

// Passes straight through to the data source.
class PresenceRepositoryImpl final : public IPresenceRepository {
public:
    explicit PresenceRepositoryImpl(std::shared_ptr<PresenceRemoteDataSource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<> ping() override;
    QCoro::Task<PresenceEntity> getPresence(QString userId) override;

private:
    // Shared ownership keeps the data source alive at least as long as this repository.
    std::shared_ptr<PresenceRemoteDataSource> remote_;
};

}  // namespace zorva
