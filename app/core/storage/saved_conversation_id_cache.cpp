/*
 * Reads and writes the conversation id for whichever account is signed in at that moment, leaving
 * the ownership check to OwnedValue.
 */
#include "app/core/storage/saved_conversation_id_cache.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/owned_value.h"

#include "app/core/utils/log.h"

#include <QDebug>

namespace zorva {

QCoro::Task<std::optional<QString>> SavedConversationIdCache::read()
{
    // Lives outside the try block so that a failure at either step falls through to answering
    // none.
    std::optional<QString> id;
    try {
        const std::optional<QString> account = co_await owner_.signedInAccount();
        id = OwnedValue(boxes_, kBoxName, "id").read(account);
    } catch (const std::exception& error) {
        qCWarning(lcStorage).noquote() << "[storage] reading the saved conversation id failed:"
                                       << redactText(QString::fromUtf8(error.what()));
    }
    co_return id;
}

QCoro::Task<> SavedConversationIdCache::write(QString id)
{
    try {
        // The account is looked up before storing, so if that fails the old id and owner stay
        // untouched.
        const std::optional<QString> account = co_await owner_.signedInAccount();
        OwnedValue(boxes_, kBoxName, "id").write(id, account);
    } catch (const std::exception& error) {
        qCWarning(lcStorage).noquote() << "[storage] storing the saved conversation id failed:"
                                       << redactText(QString::fromUtf8(error.what()));
    }
}

}  // namespace zorva
