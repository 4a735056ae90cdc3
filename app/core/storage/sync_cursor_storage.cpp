/*
 * Keeps the sync cursor tied to an account: both methods await the signed-in account first and
 * then pass it to an OwnedValue on the same box and key.
 */
#include "app/core/storage/sync_cursor_storage.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/owned_value.h"

namespace zorva {

QCoro::Task<std::optional<QString>> SyncCursorStorage::read()
{
    const std::optional<QString> account = co_await owner_.signedInAccount();
    co_return OwnedValue(boxes_, kBoxName, "cursor").read(account);
}

// The cursor is taken by value because the coroutine may suspend before using it, when a caller's
// temporary would be gone.
QCoro::Task<> SyncCursorStorage::write(QString cursor)
{
    const std::optional<QString> account = co_await owner_.signedInAccount();
    OwnedValue(boxes_, kBoxName, "cursor").write(cursor, account);
}

}  // namespace zorva
