#pragma once

#include "app/core/router/global_redirect.h"

#include <QStringList>

namespace zorva::testing {

// A session whose answers a test fixes up front: signed in or not, PIN lock on or off. The consent
// locations the redirect asks to keep are collected for the test to read.
class FixedRedirectSession final : public RedirectSession {
public:
    explicit FixedRedirectSession(bool signedIn = true, bool pinEnabled = false)
        : signedIn_(signedIn), pinEnabled_(pinEnabled)
    {
    }

    QCoro::Task<bool> hasRefreshToken() override { co_return signedIn_; }
    QCoro::Task<bool> isPinEnabled() override { co_return pinEnabled_; }
    QCoro::Task<> savePendingConsent(const QString& location) override
    {
        savedConsents.append(location);
        co_return;
    }

    QStringList savedConsents;

private:
    bool signedIn_;
    bool pinEnabled_;
};

}  // namespace zorva::testing
