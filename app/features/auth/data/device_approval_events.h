#pragma once

#include "app/features/auth/domain/device_approval_notice.h"

#include <QObject>

namespace zorva {

class RealtimeSession;

// Device approval's inbound realtime events, decoded. Any number of listeners, no replay, on the
// UI thread in arrival order; a payload of the wrong shape is dropped with a "[Socket]" line that
// names the event and the fault, never its content.
//
//   device_approval_request  -> requested
//   device_approval_settled  -> settled
class DeviceApprovalEvents : public QObject {
    Q_OBJECT
public:
    explicit DeviceApprovalEvents(RealtimeSession& session, QObject* parent = nullptr);

signals:
    void requested(const zorva::DeviceApprovalRequest& request);
    void settled(const zorva::DeviceApprovalSettled& settled);
};

}  // namespace zorva
