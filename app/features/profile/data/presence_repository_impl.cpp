/*
 * Implements the repository by awaiting the matching data source call, so failures reach the
 * caller unchanged.
 */
#include "app/features/profile/data/presence_repository_impl.h"

#include "app/features/profile/data/presence_remote_data_source.h"

namespace zorva {

QCoro::Task<> PresenceRepositoryImpl::ping() { co_await remote_->ping(); }

QCoro::Task<PresenceEntity> PresenceRepositoryImpl::getPresence(QString userId)
{
    co_return co_await remote_->getPresence(std::move(userId));
}

}  // namespace zorva
