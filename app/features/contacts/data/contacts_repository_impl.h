#pragma once

#include "app/features/contacts/domain/i_contacts_repository.h"

#include <QSet>

namespace zorva {

class AccountOwner;
class Clock;
class ContactDirectory;
class ContactsRemoteDataSource;
class OutboxQueue;
class OutboxReplayService;

// The contacts list over the box "contacts_local" and the contacts' server calls.
//
// Refresh fetches the incoming requests, the conversations and the sent requests together and
// merges them into the box only when all three arrived: pending incoming requests, then direct
// conversations, then pending sent requests, the first source to name a user winning; users named
// by none are pruned. A record with `localPending` is never overwritten or pruned, and an incoming
// request with an undelivered local decision in the outbox is passed over, so a refresh that read
// the server before the decision landed cannot undo it.
//
// Accept and reject change the box at once and leave one outbox record ("contacts", "update") per
// request: a later decision replaces any earlier one, whatever its state.
//
// With the account's contact directory, the box follows it: a direct conversation lists its user
// as a contact unless the directory holds that they are not one, an accept makes them one there,
// and a change there (the server's check, an acceptance elsewhere, a removal or a block) is
// written to the user's record at once. UI thread only.
class ContactsRepositoryImpl final : public IContactsRepository {
public:
    static constexpr const char* kFeature = "contacts";

    ContactsRepositoryImpl(ContactsLocalDataSource& local, ContactsRemoteDataSource& remote, OutboxQueue& queue,
                           OutboxReplayService& replay, const AccountOwner& owner, Clock& clock,
                           ContactDirectory* contacts = nullptr);
    ~ContactsRepositoryImpl() override;

    std::unique_ptr<ContactsWatch> watchAll(ContactsWatch::Listener listener) override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> acceptContactRequest(QString requestId, QString userId) override;
    QCoro::Task<> rejectContactRequest(QString requestId, QString userId) override;
    QCoro::Task<QJsonObject> sendContactRequest(QString userId) override;
    QCoro::Task<QString> openDirectConversation(QString userId) override;

private:
    // Replaces the request's queued decision by `action` (stored, not yet replayed).
    QCoro::Task<> squashAndQueue(QString requestId, QString action);
    void startReplay();
    // Request ids whose local decision the outbox still has to deliver.
    QCoro::Task<QSet<QString>> undeliveredDecisions();
    // The directory changed its word on a user: the record shows it.
    void onStandingChanged(const QString& userId);

    ContactsLocalDataSource& local_;
    ContactsRemoteDataSource& remote_;
    OutboxQueue& queue_;
    OutboxReplayService& replay_;
    const AccountOwner& owner_;
    Clock& clock_;
    ContactDirectory* contacts_;
    QMetaObject::Connection standingChanged_;
};

}  // namespace zorva
