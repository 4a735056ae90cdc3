/*
 * Keeps the pinned and archived conversation ids in one box, marked with the account that saved
 * them. Loading and saving both ask for the signed-in account first, then open the box, and touch
 * it inside a try block, so a std::exception from reading or writing ends as a log line and not at
 * the caller. The stored owner decides at loading whether the lists are handed out.
 */
#include "app/features/messenger/data/messenger_prefs_store.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/log.h"

#include <QJsonArray>

namespace zorva {

namespace {

const QString kPinned = QStringLiteral("pinned");
const QString kArchived = QStringLiteral("archived");
const QString kOwner = QStringLiteral("owner");

Box* openPrefs(BoxStore& boxes)
{
    const QString name = QString::fromLatin1(MessengerPrefsStore::kBoxName);
    try {
        // The box stays the store's; a null pointer tells load and save to give up quietly.
        return &boxes.openBoxOrRecreate(name);
    } catch (const std::exception& error) {
        qCWarning(lcStorage).noquote() << "[storage] messenger_prefs cannot be opened:"
                                       << redactText(QString::fromUtf8(error.what()));
        return nullptr;
    }
}

QStringList readIds(const Box& box, const QString& key)
{
    QStringList ids;
    const std::optional<QJsonValue> value = box.get(key);
    // A missing or non-list value reads as empty, and items that are not strings are skipped:
    // ["a", 7, "b"] gives "a" and "b".
    if (!value || !value->isArray())
        return ids;
    for (const QJsonValue& id : value->toArray())
        if (id.isString())
            ids << id.toString();
    return ids;
}

}  // namespace

QCoro::Task<MessengerPrefs> MessengerPrefsStore::load()
{
    const std::optional<QString> account = co_await owner_.signedInAccount();
    MessengerPrefs prefs;
    Box* box = openPrefs(boxes_);
    if (!box)
        co_return prefs;
    try {
        const std::optional<QJsonValue> owner = box->get(kOwner);
        // Lists saved by "u1" are foreign to "u2" and to nobody signed in. Without an owner entry
        // they are read by whoever asks.
        const bool foreign = owner && (!account || owner->toString() != *account);
        if (foreign)
            co_return prefs;
        prefs.pinned = readIds(*box, kPinned);
        prefs.archived = readIds(*box, kArchived);
    } catch (const std::exception& error) {
        qCWarning(lcStorage).noquote() << "[storage] reading messenger_prefs failed:"
                                       << redactText(QString::fromUtf8(error.what()));
    }
    co_return prefs;
}

QCoro::Task<> MessengerPrefsStore::save(MessengerPrefs prefs)
{
    const std::optional<QString> account = co_await owner_.signedInAccount();
    Box* box = openPrefs(boxes_);
    if (!box)
        co_return;
    try {
        box->put(kPinned, QJsonArray::fromStringList(prefs.pinned));
        box->put(kArchived, QJsonArray::fromStringList(prefs.archived));
        // Signed out, the old owner must go, or the new lists would still count as that account's.
        if (account)
            box->put(kOwner, *account);
        else
            box->remove(kOwner);
    } catch (const std::exception& error) {
        qCWarning(lcStorage).noquote() << "[storage] saving messenger_prefs failed:"
                                       << redactText(QString::fromUtf8(error.what()));
    }
}

}  // namespace zorva
