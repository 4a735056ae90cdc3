/*
 * Finds the saved-messages conversation and sends the user to it. open() sets a flag and starts
 * run() detached; run() takes the cached id if there is one and otherwise waits for the
 * repository. On the cached path refreshCache() runs on its own, and its failure is only logged.
 */
#include "app/features/conversations/presentation/widgets/saved_pinned_tile.h"

#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/messenger/domain/i_messenger_repository.h"

#include <QPointer>

#include <stdexcept>

namespace zorva {

namespace {
QString savedChatLocation(const QString& id) { return QStringLiteral("/dashboard/messenger/") + escapePathSegment(id); }
}  // namespace

SavedPinnedTile::SavedPinnedTile(SavedConversationIdCache* cache, IMessengerRepository* repository, Actions actions,
                                 QObject* parent)
    : QObject(parent), cache_(cache), repository_(repository), actions_(std::move(actions))
{
}

void SavedPinnedTile::open()
{
    if (opening_)
        return;
    // Set before run() starts, so a second tap returns early; run() clears it on both of its
    // paths.
    opening_ = true;
    startDetached(run(), QStringLiteral("[SavedPinnedTile]"));
}

QCoro::Task<> SavedPinnedTile::run()
{
    // Becomes null if the tile is destroyed during a wait, in which case no action is called.
    QPointer<SavedPinnedTile> self(this);
    std::optional<QString> cached;
    if (cache_)
        cached = co_await cache_->read();
    if (!self)
        co_return;
    // An empty cached id is treated like a missing one.
    if (cached && !cached->isEmpty()) {
        if (actions_.replace)
            actions_.replace(savedChatLocation(*cached));
        startDetached(refreshCache(), QStringLiteral("[SavedPinnedTile]"));
        opening_ = false;
        co_return;
    }
    bool failed = false;
    QString id;
    try {
        // Thrown inside the try so that a missing repository ends in the same error message as a
        // failed request.
        if (!repository_)
            throw std::runtime_error("no messenger repository");
        id = co_await repository_->getOrCreateSavedConversation();
        if (cache_)
            co_await cache_->write(id);
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[SavedMessages] saved conversation not reached"), caught);
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        if (actions_.showOpenError)
            actions_.showOpenError();
    } else if (actions_.replace) {
        actions_.replace(savedChatLocation(id));
    }
    opening_ = false;
}

QCoro::Task<> SavedPinnedTile::refreshCache()
{
    // The cache and repository outlive every screen; only they are touched here.
    SavedConversationIdCache* cache = cache_;
    IMessengerRepository* repository = repository_;
    if (!repository)
        co_return;
    // From here on only the local copies are used, since the tile may be gone by the time the
    // answer arrives.
    try {
        QString id = co_await repository->getOrCreateSavedConversation();
        if (cache)
            co_await cache->write(id);
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[SavedMessages] saved conversation id not refreshed"), caught);
        // The old cached id stays.
    }
}

}  // namespace zorva
