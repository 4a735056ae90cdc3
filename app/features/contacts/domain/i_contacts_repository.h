#pragma once

#include "app/features/contacts/data/contacts_local_data_source.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace zorva {

// The contacts list as screens use it: the offline box, refreshed from the server; decisions on
// incoming requests taken locally at once and sent through the outbox.
class IContactsRepository {
public:
    virtual ~IContactsRepository() = default;

    virtual std::unique_ptr<ContactsWatch> watchAll(ContactsWatch::Listener listener) = 0;
    // Never fails: a failure leaves the box as it was.
    virtual QCoro::Task<> refresh() = 0;
    // Resolve when the decision is in the box and the outbox; failures of the stores reach the caller.
    virtual QCoro::Task<> acceptContactRequest(QString requestId, QString userId) = 0;
    virtual QCoro::Task<> rejectContactRequest(QString requestId, QString userId) = 0;
    // The server's answer; fails with ApiException.
    virtual QCoro::Task<QJsonObject> sendContactRequest(QString userId) = 0;
    // The id of the direct conversation with the user, made by the server when missing, and kept
    // in the user's record. Fails with ApiException.
    virtual QCoro::Task<QString> openDirectConversation(QString userId) = 0;
};

}  // namespace zorva
