#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// Which account the stored access token belongs to. Data that is kept for one account between
// starts (offline writes, the sync cursor, the saved-messages conversation id) records this owner,
// so that it is never sent or read under another account's sign-in.
class AccountOwner {
public:
    // The "sub" claim of the stored access token; the stored user id when the token carries none;
    // none when no access token is stored (signed out).
    static QCoro::Task<std::optional<QString>> current();

    // The "sub" claim of a JWT, read without checking the signature (the server checks tokens;
    // this only names the owner of local data). None for anything that is not such a token.
    static std::optional<QString> subjectOf(const QString& token);
};

}  // namespace zorva
