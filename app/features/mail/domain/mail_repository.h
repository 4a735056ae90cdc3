#pragma once

#include "app/core/router/mail_account_probe.h"
#include "app/features/mail/domain/mail_account_entity.h"

#include <QCoroTask>

namespace zorva {

// The mailbox as the app sees it. Failures arrive as ApiException.
class IMailRepository : public MailAccountProbe {
public:
    // GET "/mail/account": the user's mailbox; fails when there is none.
    virtual QCoro::Task<MailAccountEntity> getAccount() = 0;

    QCoro::Task<> probeAccount() override { co_await getAccount(); }
};

}  // namespace zorva
