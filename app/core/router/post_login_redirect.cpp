/*
 * Picks the screen that follows sign-in or unlock, the first that applies: a pending consent, the
 * onboarding, the mail setup, then the location the router kept. The widget may disappear during
 * any wait, so the router is looked up afresh through a QPointer before each navigation instead of
 * being held across a co_await.
 */
#include "app/core/router/post_login_redirect.h"

#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/deep_link_logging.h"
#include "app/core/router/location.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/router/pending_consent_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/log.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace zorva {

namespace {

// Still shown: not deleted and still on one of the router's navigators.
AppRouter* routerIfShown(const QPointer<QWidget>& context) { return context ? AppRouter::of(context) : nullptr; }

// A failed lookup or read is logged and counts as no consent, so navigation carries on with the
// next steps.
QCoro::Task<std::optional<QString>> takePendingConsent(ServiceLocator& locator)
{
    try {
        std::shared_ptr<PendingConsentStore> store = locator.get<PendingConsentStore>();
        co_return co_await store->consume();
    } catch (const std::exception& caught) {
        logHandled(lcRouter, QStringLiteral("[router] pending consent not read"), caught);
        co_return std::nullopt;
    }
}

// The confirmed flag is written only after the probe completes, which spares later sign-ins the
// question. An exception from the lookup, the probe or the write gives false, and the caller then
// opens the mail setup. `secure` stays valid because the awaiting caller holds its shared_ptr.
QCoro::Task<bool> probeMailbox(ServiceLocator& locator, SecureStorageService& secure)
{
    try {
        std::shared_ptr<MailAccountProbe> mail = locator.get<MailAccountProbe>();
        co_await mail->probeAccount();
        co_await secure.setMailSetupConfirmed();
        co_return true;
    } catch (const std::exception& caught) {
        logHandled(lcRouter, QStringLiteral("[router] mail probe failed"), caught);
        co_return false;
    }
}

}  // namespace

QCoro::Task<> postLoginNavigate(QWidget* context, ServiceLocator& locator)
{
    // Becomes null when the widget is deleted; `context` itself must not be used after the first
    // co_await. A widget that is no longer shown returns here, before the stored consent is
    // consumed.
    QPointer<QWidget> shown(context);
    if (AppRouter* router = routerIfShown(shown))
        router->markUnlocked();
    else
        co_return;

    const std::optional<QString> consent = co_await takePendingConsent(locator);
    if (consent) {
        if (AppRouter* router = routerIfShown(shown)) {
            // The consent is the later way in; a location kept from before does not outlive it.
            router->takeLocationAfterSignIn();
            // Only the query of the saved location is carried over: "/x?a=1" opens
            // "/oauth/authorize?a=1".
            const QString query = Location(*consent).query();
            router->go(QStringLiteral("/oauth/authorize") + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
        }
        co_return;
    }

    std::shared_ptr<SecureStorageService> secure = locator.get<SecureStorageService>();
    const bool onboardingSeen = co_await secure->isOnboardingSeen();
    // Needed again after the wait. The go() below can use the lookup without a null check because
    // nothing suspends in between.
    if (!routerIfShown(shown))
        co_return;
    if (!onboardingSeen) {
        routerIfShown(shown)->go(QStringLiteral("/onboarding"));
        co_return;
    }

    const bool dismissed = co_await secure->isMailSetupDismissed();
    const bool confirmed = co_await secure->isMailSetupConfirmed();
    // Either flag is enough to skip the probe and the offer.
    if (!dismissed && !confirmed) {
        const bool hasMailbox = co_await probeMailbox(locator, *secure);
        if (!routerIfShown(shown))
            co_return;
        if (!hasMailbox) {
            routerIfShown(shown)->go(QStringLiteral("/mail-setup"));
            co_return;
        }
    }
    // A link opened while signed out comes after the onboarding and the mail offer, which leave
    // it kept for the screen that ends them.
    if (AppRouter* router = routerIfShown(shown))
        router->go(router->takeLocationAfterSignIn());
}

}  // namespace zorva
