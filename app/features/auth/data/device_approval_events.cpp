/*
 * Subscribes to two named realtime events in its constructor and re-emits each decoded value as a
 * signal, so building the object is all the wiring it needs.
 */
#include "app/features/auth/data/device_approval_events.h"

#include "app/core/realtime/realtime_event.h"

namespace zorva {

DeviceApprovalEvents::DeviceApprovalEvents(RealtimeSession& session, QObject* parent) : QObject(parent)
{
    onDecodedEvent<DeviceApprovalRequest>(session, "device_approval_request", this,
                                          [this](const auto& v) { emit requested(v); });
    onDecodedEvent<DeviceApprovalSettled>(session, "device_approval_settled", this,
                                          [this](const auto& v) { emit settled(v); });
}

}  // namespace zorva
