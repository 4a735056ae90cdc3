/*
 * Builds a mail account from the server's JSON, keeping the address and the client settings.
 */
#include "app/features/mail/domain/mail_account_entity.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

MailAccountEntity MailAccountEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("MailAccountEntity"));
    MailAccountEntity account;
    account.address = r.requiredString(QStringLiteral("address"));
    // These three are read as required fields but not stored, so the answer must still carry them.
    r.requiredString(QStringLiteral("localpart"));
    r.requiredString(QStringLiteral("domain"));
    r.requiredString(QStringLiteral("status"));
    account.clientSettings = r.optionalObject(QStringLiteral("clientSettings"));
    return account;
}

}  // namespace zorva
