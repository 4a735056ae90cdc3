/*
 * Clears another account's leftovers by going through the outbox, the sync cursor and the saved
 * conversation id one after the other. The first is told which account to keep; the other two are
 * merely read.
 */
#include "app/core/storage/account_data.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/utils/log.h"

namespace zorva {

QCoro::Task<> dropDataOfOtherAccounts(const AccountOwner& owner, OutboxQueue& outbox, SyncCursorStorage& cursor,
                                      SavedConversationIdCache& savedConversation)
{
    const std::optional<QString> account = co_await owner.signedInAccount();
    // Signed out, there is no account to compare owners with, so nothing is dropped.
    if (!account)
        co_return;
    const int dropped = co_await outbox.dropRecordsNotOwnedBy(*account);
    if (dropped > 0)
        qCDebug(lcOutbox).noquote() << "[outbox] dropped" << dropped << "unsent records of another account";
    // Reading drops a value that belongs to someone else.
    (void)co_await cursor.read();
    (void)co_await savedConversation.read();
}

}  // namespace zorva
