/*
 * Keeps the contacts as JSON text in a box and turns them into entities on reading. Writes go to
 * the box first; getAll reads it back through decoded_, a cache that is trusted only while the
 * stored text is unchanged. Listeners from watchAll get their lists through getAll as well.
 * claimFor ties the list to one account and should run before a new account's contacts are shown.
 */
#include "app/features/contacts/data/contacts_local_data_source.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/contacts/data/contacts_logging.h"

#include <algorithm>

namespace zorva {

namespace {

const QString kOwnerKey = QStringLiteral("owner");

// Single reads parse the text each time and do not use the decoded_ cache. An absent key gives
// nullopt silently; a BoxError or a text that does not decode gives nullopt with a log line.
std::optional<ContactItemEntity> decode(const Box& box, const QString& key)
{
    try {
        const std::optional<QString> text = box.getText(key);
        if (!text)
            return std::nullopt;
        return ContactItemEntity::fromStoredText(*text);
    } catch (const BoxError& caught) {
        logHandled(lcContacts, QStringLiteral("[Contacts] cached contact unreadable"), caught);
        return std::nullopt;
    } catch (const JsonDecodeError& caught) {
        logHandled(lcContacts, QStringLiteral("[Contacts] cached contact does not decode"), caught);
        return std::nullopt;
    }
}

}  // namespace

ContactsLocalDataSource::ContactsLocalDataSource(BoxStore& boxes) : boxes_(boxes) {}

Box& ContactsLocalDataSource::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

const ContactItemEntity& ContactsLocalDataSource::decoded(const QString& key, const QString& storedText) const
{
    // The reference returned points into the hash, so copy the record before the next insert, as
    // getAll does by appending it. A text that fails to parse throws before the insert and is
    // never cached.
    auto it = decoded_.find(key);
    if (it != decoded_.end() && it->storedText == storedText)
        return it->item;
    ContactItemEntity item = ContactItemEntity::fromStoredText(storedText);
    it = decoded_.insert(key, Decoded{storedText, std::move(item)});
    return it->item;
}

QList<ContactItemEntity> ContactsLocalDataSource::getAll() const
{
    QList<ContactItemEntity> out;
    QHash<QString, Decoded> kept;
    for (const auto& [key, value] : box().entries()) {
        if (!value.isString())
            continue;
        try {
            const QString text = value.toString();
            out.append(decoded(key, text));
            kept.insert(key, Decoded{text, out.constLast()});
        } catch (const JsonDecodeError& caught) {
            logHandled(lcContacts, QStringLiteral("[Contacts] cached contact does not decode; left out"), caught);
        }
    }
    // Only what the box still holds stays cached.
    decoded_ = std::move(kept);
    std::sort(out.begin(), out.end(), contactListLess);
    return out;
}

std::optional<ContactItemEntity> ContactsLocalDataSource::getById(const QString& userId) const
{
    return decode(box(), userId);
}

void ContactsLocalDataSource::upsert(const ContactItemEntity& item)
{
    box().putText(item.userId, QString::fromUtf8(item.toStoredText()));
}

void ContactsLocalDataSource::remove(const QString& userId) { box().remove(userId); }

void ContactsLocalDataSource::apply(const QList<ContactItemEntity>& upserts, const QStringList& removals)
{
    // puts and upserts share their indices, which lets the loop after the write pair each text
    // with its entity. If the write throws, the cache is left untouched. A removed key may stay
    // cached until the next getAll, which rebuilds the cache from the box.
    QList<QPair<QString, QJsonValue>> puts;
    puts.reserve(upserts.size());
    for (const ContactItemEntity& item : upserts)
        puts.append({item.userId, QString::fromUtf8(item.toStoredText())});
    box().write(puts, removals);
    // Every listener reads these back on the next pass of the event loop: they need not be parsed.
    for (qsizetype i = 0; i < upserts.size(); ++i)
        decoded_.insert(upserts.at(i).userId, Decoded{puts.at(i).second.toString(), upserts.at(i)});
}

std::unique_ptr<ContactsWatch> ContactsLocalDataSource::watchAll(ContactsWatch::Listener listener) const
{
    // The reader captures this object, so the data source must outlive the watch.
    return std::make_unique<ContactsWatch>(
        box(), [this] { return getAll(); }, std::move(listener));
}

bool ContactsLocalDataSource::claimFor(const QString& account)
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    Box& owner = boxes_.openBox(QString::fromLatin1(kOwnerBoxName), texts);
    const std::optional<QString> stored = owner.getText(kOwnerKey);
    // A missing owner compares unequal to any account, so a first claim goes on to record one.
    if (stored == account)
        return false;
    // A list without an owner was filled before owners were kept and belongs to whoever claims it.
    const bool dropped = stored.has_value() && box().length() > 0;
    // Clearing comes before the new owner is written: if it fails, the old owner stays on record
    // and the next claim tries again. With "u1" stored and three records, claiming for "u2"
    // empties the list and answers true; with no records it only changes the owner and answers
    // false.
    if (dropped)
        box().clear();
    owner.putText(kOwnerKey, account);
    return dropped;
}

}  // namespace zorva
