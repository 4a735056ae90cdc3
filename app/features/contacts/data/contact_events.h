#pragma once

#include "app/features/contacts/domain/contact_event_types.h"

#include <QObject>

namespace zorva {

class RealtimeSession;

// The contacts' inbound realtime events, decoded. Attach here for them (never to the messenger's
// data source). Any number of listeners, no replay, on the UI thread in arrival order; a payload
// of the wrong shape is dropped with a "[Socket]" line that names the event and the fault.
//
//   contact_request           -> contactRequest
//   contact_request_accepted  -> contactAccepted
class ContactEvents : public QObject {
    Q_OBJECT
public:
    explicit ContactEvents(RealtimeSession& session, QObject* parent = nullptr);

signals:
    void contactRequest(const zorva::ContactRequestEvent& request);
    void contactAccepted(const zorva::ContactAcceptedEvent& accepted);
};

}  // namespace zorva
