#pragma once

#include "app/core/storage/box/box_watch.h"
#include "app/features/contacts/domain/contact_item_entity.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class Box;
class BoxStore;

// A listener of the contacts box; its lists are sorted.
class ContactsWatch : public BoxWatch<ContactItemEntity> {
public:
    using BoxWatch::BoxWatch;
};

// The offline contacts list: the open text box "contacts_local", one record per other user under
// its user id. The box is the only truth; the source keeps just the records it decoded last, by
// their stored text, so a read after a refresh parses only what changed. Entries that do not
// decode are skipped by reads and left in the box. Failures of the box itself reach the caller.
// UI thread only.
//
// The list belongs to the account that filled it: its user id sits in the box "contacts_owner",
// and the list of any other account is dropped before a new one claims the box.
class ContactsLocalDataSource {
public:
    static constexpr const char* kBoxName = "contacts_local";
    static constexpr const char* kOwnerBoxName = "contacts_owner";

    explicit ContactsLocalDataSource(BoxStore& boxes);

    // Every readable record, sorted (contactListLess).
    QList<ContactItemEntity> getAll() const;
    // None when the key is absent or its entry does not decode.
    std::optional<ContactItemEntity> getById(const QString& userId) const;
    void upsert(const ContactItemEntity& item);
    void remove(const QString& userId);
    // The upserts and removals in one write: all of them land, or none does.
    void apply(const QList<ContactItemEntity>& upserts, const QStringList& removals);
    // A new listener of the list (see ContactsWatch).
    std::unique_ptr<ContactsWatch> watchAll(ContactsWatch::Listener listener) const;

    // Makes `account` the owner of the list; a list that another account filled is emptied first
    // (answers whether it was). A list without an owner is kept.
    bool claimFor(const QString& account);

private:
    // The record a stored text decodes to; a text that is not cached is parsed.
    const ContactItemEntity& decoded(const QString& key, const QString& storedText) const;
    Box& box() const;

    struct Decoded {
        QString storedText;
        ContactItemEntity item;
    };
    mutable QHash<QString, Decoded> decoded_;

    BoxStore& boxes_;
};

}  // namespace zorva
