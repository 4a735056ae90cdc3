/*
 * Finds the signed-in account from the secure store, trying the access token's subject before the
 * stored user id.
 */
#include "app/core/storage/account_owner.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/jwt.h"

namespace zorva {

QCoro::Task<std::optional<QString>> AccountOwner::signedInAccount() const
{
    const std::optional<QString> token = co_await secure_.getAccessToken();
    // Checked first, so a user id stored without a token does not count as signed in.
    if (!token || token->isEmpty())
        co_return std::nullopt;
    if (auto subject = jwtSubject(*token))
        co_return subject;
    const std::optional<QString> userId = co_await secure_.getUserId();
    if (userId && !userId->isEmpty())
        co_return userId;
    co_return std::nullopt;
}

}  // namespace zorva
