#pragma once

#include <QCoroTask>

namespace zorva {

class AccountOwner;
class OutboxQueue;
class SavedConversationIdCache;
class SyncCursorStorage;

// Drops what another account left on this machine: its unsent outbox records, the sync cursor
// and the saved-messages conversation id. Meant to run right after a sign-in has stored its
// tokens; the outbox replay and the two stores also drop such data themselves on first use, so
// nothing of the previous account is ever sent or read under the new one. Does nothing while
// nobody is signed in. The stores' boxes must be open.
QCoro::Task<> dropDataOfOtherAccounts(const AccountOwner& owner, OutboxQueue& outbox, SyncCursorStorage& cursor,
                                      SavedConversationIdCache& savedConversation);

}  // namespace zorva
