#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// Keeps one consent location across sign-in or unlock. The router's redirect saves it; post-login
// navigation takes it back. Implemented by the consent feature's pending request store and found
// in the service locator under this type.
class PendingConsentStore {
public:
    virtual ~PendingConsentStore() = default;
    // Failures reach the caller.
    virtual QCoro::Task<> save(QString location) = 0;
    // The saved location while it is fresh, else none; what was saved is gone afterwards.
    virtual QCoro::Task<std::optional<QString>> consume() = 0;
};

}  // namespace zorva
