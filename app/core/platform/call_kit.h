#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zorva {

// An event of the system's incoming-call integration: its action name and the data that came
// with it.
struct CallKitEvent {
    QString kind;
    QVariantMap data;
};

// The system's incoming-call integration. The desktop has none (CallKitDesktop).
class CallKitPlatform {
public:
    virtual ~CallKitPlatform() = default;
    // Calls `onEvent` for each event and `onDone` once the integration will send no more.
    virtual void listen(std::function<void(const CallKitEvent&)> onEvent, std::function<void()> onDone) = 0;
    // One map per call the integration holds; its "extra" map carries "roomName",
    // "conversationId" and "e2eeKey".
    virtual QCoro::Task<QList<QVariantMap>> activeCalls() = 0;
    virtual QCoro::Task<> endAllCalls() = 0;
};

}  // namespace zorva
