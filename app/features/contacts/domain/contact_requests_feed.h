#pragma once

#include "app/features/contacts/domain/contact_event_types.h"

#include <QObject>

namespace zorva {

// Everything the contact-requests holder hears, through one object: the messenger's module connects
// its signals to their sources (the contacts' typed realtime events and the messenger's holder), so
// pointing the holder at another source changes that one place.
class ContactRequestsFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Someone asked to become our contact.
    void requestReceived(const zorva::ContactRequestEvent& request);
    // A request between us and someone was accepted.
    void requestAccepted(const zorva::ContactAcceptedEvent& accepted);
    // The messenger connected: the requests are read afresh.
    void connected();
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
