#pragma once

#include "app/core/router/pending_consent_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zorva {

class Clock;
class SecureStorageOAuthPending;

// Keeps one consent location across sign-in or unlock, for five minutes. The record is the JSON
// object {"uri", "savedAt"} (local time, ISO 8601 without zone) under "oauth_pending_v1"; a new
// save replaces the old one. consume() hands a record out at most once: it deletes what it found
// in every case, also a record it cannot read.
class OAuthPendingRequest final : public PendingConsentStore {
public:
    static constexpr std::int64_t kMaxAgeUs = 300LL * 1000 * 1000;

    OAuthPendingRequest(std::shared_ptr<SecureStorageOAuthPending> store, Clock& clock);

    // Failures of the store reach the caller.
    QCoro::Task<> save(QString location) override;
    // The saved location when it was saved less than five minutes ago and not in the future.
    QCoro::Task<std::optional<QString>> consume() override;

private:
    std::shared_ptr<SecureStorageOAuthPending> store_;
    Clock& clock_;
};

}  // namespace zorva
