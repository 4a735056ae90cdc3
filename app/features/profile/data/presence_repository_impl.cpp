#include "app/features/profile/data/presence_repository_impl.h"

#include "app/features/profile/data/presence_remote_data_source.h"

namespace zorva {

QCoro::Task<> PresenceRepositoryImpl::ping() { co_await remote_->ping(); }

}  // namespace zorva
