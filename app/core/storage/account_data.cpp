#include "app/core/storage/account_data.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/sync_cursor_storage.h"

#include <QDebug>

namespace zorva {

QCoro::Task<> dropDataOfOtherAccounts()
{
    const std::optional<QString> account = co_await AccountOwner::current();
    if (!account)
        co_return;
    OutboxQueue queue;
    const int dropped = co_await queue.dropRecordsNotOwnedBy(*account);
    if (dropped > 0)
        qDebug().noquote() << "[outbox] dropped" << dropped << "unsent records of another account";
    // Reading drops a value that belongs to someone else.
    (void)co_await SyncCursorStorage().read();
    (void)co_await SavedConversationIdCache().read();
}

}  // namespace zorva
