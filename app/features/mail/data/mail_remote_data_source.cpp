#include "app/features/mail/data/mail_remote_data_source.h"

#include "app/core/api/dio_client.h"

namespace zorva {

QCoro::Task<MailAccountEntity> MailRemoteDataSource::getAccount()
{
    co_return co_await dio_->get<MailAccountEntity>(QStringLiteral("/mail/account"), {}, &MailAccountEntity::fromJson);
}

}  // namespace zorva
