#pragma once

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

// A listener of the contacts box: it gets the sorted list once when it is made, then a fresh list
// after the box changes, until it is destroyed. Writes made in one pass of the event loop (a whole
// refresh, say) are delivered as one list on the next pass, so a refresh of n users costs one
// read of the box, not n. UI thread only.
class ContactsWatch : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QList<ContactItemEntity>& items)>;
    ContactsWatch(Box& box, std::function<QList<ContactItemEntity>()> read, Listener listener);

private:
    void deliver();

    std::function<QList<ContactItemEntity>()> read_;
    Listener listener_;
    bool scheduled_ = false;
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
