#pragma once

#include "app/features/mail/domain/mail_account_entity.h"

#include <QCoroTask>

#include <memory>

namespace zorva {

class DioClient;

// The mail calls of the server.
class MailRemoteDataSource {
public:
    explicit MailRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}

    QCoro::Task<MailAccountEntity> getAccount();

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva
