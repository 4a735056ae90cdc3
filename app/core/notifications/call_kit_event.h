#pragma once

#include <QString>
#include <QVariantMap>

namespace zorva {

// An event of the operating system's incoming-call integration: its kind (the integration's action
// name, such as a call ended or timed out) and data that the desktop does not read.
struct CallKitEvent {
    QString event;
    QVariantMap body;
    bool operator==(const CallKitEvent&) const = default;
};

}  // namespace zorva
