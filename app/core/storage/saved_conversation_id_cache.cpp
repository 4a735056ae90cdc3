#include "app/core/storage/saved_conversation_id_cache.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/owned_value.h"

#include <QDebug>

namespace zorva {

QCoro::Task<std::optional<QString>> SavedConversationIdCache::read()
{
    std::optional<QString> id;
    try {
        const std::optional<QString> account = co_await AccountOwner::current();
        id = OwnedValue(kBoxName, "id").read(account);
    } catch (const std::exception&) {
    }
    co_return id;
}

QCoro::Task<> SavedConversationIdCache::write(QString id)
{
    try {
        const std::optional<QString> account = co_await AccountOwner::current();
        OwnedValue(kBoxName, "id").write(id, account);
    } catch (const std::exception&) {
    }
}

}  // namespace zorva
