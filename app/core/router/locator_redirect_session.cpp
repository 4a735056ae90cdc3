/*
 * Answers each question by awaiting a service fetched for that call alone. The local shared_ptr
 * lives in the coroutine frame and so keeps the service alive while the call is suspended; the
 * locator is only referenced and must outlive this object.
 */
#include "app/core/router/locator_redirect_session.h"

#include "app/core/di/service_locator.h"
#include "app/core/router/pending_consent_store.h"
#include "app/core/storage/secure_storage_service.h"

namespace zorva {

QCoro::Task<bool> LocatorRedirectSession::hasRefreshToken()
{
    std::shared_ptr<SecureStorageService> secure = locator_.get<SecureStorageService>();
    co_return co_await secure->hasRefreshToken();
}

QCoro::Task<bool> LocatorRedirectSession::isPinEnabled()
{
    std::shared_ptr<SecureStorageService> secure = locator_.get<SecureStorageService>();
    co_return co_await secure->isPinEnabled();
}

QCoro::Task<> LocatorRedirectSession::savePendingConsent(const QString& location)
{
    std::shared_ptr<PendingConsentStore> store = locator_.get<PendingConsentStore>();
    co_await store->save(location);
}

}  // namespace zorva
