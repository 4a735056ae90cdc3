/*
 * Turns two named events of the realtime session into typed signals: onDecodedEvent does the
 * decoding, and each lambda only passes the finished value on to the signal's listeners.
 */
#include "app/features/contacts/data/contact_events.h"

#include "app/core/realtime/realtime_event.h"

namespace zorva {

ContactEvents::ContactEvents(RealtimeSession& session, QObject* parent) : QObject(parent)
{
    onDecodedEvent<ContactRequestEvent>(session, "contact_request", this,
                                        [this](const auto& v) { emit contactRequest(v); });
    onDecodedEvent<ContactAcceptedEvent>(session, "contact_request_accepted", this,
                                         [this](const auto& v) { emit contactAccepted(v); });
}

}  // namespace zorva
