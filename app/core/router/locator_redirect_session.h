#pragma once

#include "app/core/router/global_redirect.h"

namespace zorva {

class ServiceLocator;

// The global redirect's questions answered by the registered services, looked up in the locator
// at every question: the secure store for the session and the PIN, the pending consent store for
// a consent location. A failed lookup throws like a failed read.
class LocatorRedirectSession final : public RedirectSession {
public:
    explicit LocatorRedirectSession(ServiceLocator& locator) : locator_(locator) {}

    QCoro::Task<bool> hasRefreshToken() override;
    QCoro::Task<bool> isPinEnabled() override;
    QCoro::Task<> savePendingConsent(const QString& location) override;

private:
    ServiceLocator& locator_;
};

}  // namespace zorva
