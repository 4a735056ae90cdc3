#pragma once

#include "app/features/mail/data/mail_remote_data_source.h"
#include "app/features/mail/domain/mail_repository.h"

#include <memory>

namespace zorva {

class MailRepositoryImpl final : public IMailRepository {
public:
    explicit MailRepositoryImpl(std::shared_ptr<MailRemoteDataSource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<MailAccountEntity> getAccount() override { co_return co_await remote_->getAccount(); }

private:
    std::shared_ptr<MailRemoteDataSource> remote_;
};

}  // namespace zorva
