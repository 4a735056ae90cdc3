/*
 * Keeps unsent message texts in a local box, separately for each user. Reading and writing share
 * one box pointer, which init has to set first; until then reads find nothing and saves do
 * nothing.
 */
#include "app/features/messenger/data/message_draft_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

MessageDraftService::MessageDraftService(BoxStore& boxes) : boxes_(boxes) {}

void MessageDraftService::init() { box_ = &boxes_.openBoxOrRecreate(QString::fromLatin1(kBoxName)); }

// The user id is escaped, so it never holds the "/" that ends it.
QString MessageDraftService::storageKey(const QString& userId, const QString& key)
{
    // User "u1" with key "c1" gives "u1/c1". The first "/" ends the user part, so the key may
    // contain more of them.
    return escapePathSegment(userId) + QLatin1Char('/') + key;
}

std::optional<QString> MessageDraftService::getDraft(const QString& userId, const QString& key) const
{
    if (!box_ || userId.isEmpty())
        return std::nullopt;
    std::optional<QJsonValue> stored;
    try {
        stored = box_->get(storageKey(userId, key));
    } catch (const BoxError& caught) {
        // An unreadable entry is logged and treated as no draft.
        logHandled(lcMessenger, QStringLiteral("[Drafts] stored draft unreadable"), caught);
        return std::nullopt;
    }
    if (!stored || !stored->isString() || stored->toString().isEmpty())
        return std::nullopt;
    return stored->toString();
}

// A blank text removes the draft; any other is stored untrimmed, so " hi " keeps its spaces.
void MessageDraftService::saveDraft(const QString& userId, const QString& key, const QString& text)
{
    if (!box_ || userId.isEmpty())
        return;
    // QString::trimmed removes every Unicode white-space character, line breaks included.
    if (!text.trimmed().isEmpty())
        box_->putText(storageKey(userId, key), text);
    else
        box_->remove(storageKey(userId, key));
}

}  // namespace zorva
