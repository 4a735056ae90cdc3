#pragma once

#include <QCoroTask>
#include <QStringList>

namespace zorva {

class AccountOwner;
class BoxStore;

// The home's pinned and archived conversation ids, in the order they were added.
struct MessengerPrefs {
    QStringList pinned;
    QStringList archived;
    bool operator==(const MessengerPrefs&) const = default;
};

// The box "messenger_prefs": "pinned" and "archived" as lists of ids, plus the account they
// belong to under "owner". Another account (or nobody signed in) reads empty lists, and its first
// save replaces the sets. A box that cannot be opened is deleted and opened again empty; a second
// failure reads as empty and saves nothing. Saving never reports a failure (it is logged).
// UI thread only.
class MessengerPrefsStore {
public:
    static constexpr const char* kBoxName = "messenger_prefs";

    MessengerPrefsStore(BoxStore& boxes, const AccountOwner& owner) : boxes_(boxes), owner_(owner) {}

    QCoro::Task<MessengerPrefs> load();
    // Both lists are written together, with the signed-in account as their owner.
    QCoro::Task<> save(MessengerPrefs prefs);

private:
    BoxStore& boxes_;
    const AccountOwner& owner_;
};

}  // namespace zorva
