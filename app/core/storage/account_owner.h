#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class SecureStorageService;

// Which account the stored access token belongs to. Data that is kept for one account between
// starts (offline writes, the sync cursor, the saved-messages conversation id) records this owner,
// so that it is never sent or read under another account's sign-in.
class AccountOwner {
public:
    explicit AccountOwner(SecureStorageService& secure) : secure_(secure) {}

    // The "sub" claim of the stored access token; the stored user id when the token carries none;
    // none when no access token is stored (signed out).
    QCoro::Task<std::optional<QString>> signedInAccount() const;

private:
    SecureStorageService& secure_;
};

}  // namespace zorva
