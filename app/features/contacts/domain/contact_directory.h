#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace zorva {

// The one answer of the signed-in account to "is this user my contact", read by every view that
// shows it: the chat room's composer gate, the contacts list and the rows of the people searches.
//
// What the server said last (its contact check) or what was decided here (an accepted request, a
// removal, a block) is kept per user and always wins. For a user nothing has spoken of yet, the
// lists decide: a direct conversation with them makes them a contact, as the contacts list shows
// it. Every change is announced, so a view that shows a user follows it at once. Lives in the
// account scope; UI thread only.
class ContactDirectory : public QObject {
    Q_OBJECT
public:
    enum class Standing { Unknown, Contact, NotContact };

    using QObject::QObject;

    // What was said or decided of the user; Unknown when nothing was.
    Standing standing(const QString& userId) const;
    // The answer views show: what was said or decided, else `listed` (the lists name the user as
    // a contact, through a direct conversation).
    bool isContact(const QString& userId, bool listed) const;

    // The server's contact check or a decision taken here; replaces what was known of the user.
    void setContact(const QString& userId, bool contact);

signals:
    void changed(const QString& userId);

private:
    QHash<QString, bool> known_;
};

}  // namespace zorva
