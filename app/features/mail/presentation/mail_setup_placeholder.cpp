/*
 * Builds the page that lets the user put the mail set-up off, and runs what its button starts. A
 * click marks the button busy and starts a detached coroutine, which waits for the dismissal to be
 * stored and then navigates.
 */
#include "app/features/mail/presentation/mail_setup_placeholder.h"

#include "app/core/router/app_router.h"
#include "app/core/router/router_pages.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/loading_button.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

#include <exception>

namespace zorva {

namespace {

QCoro::Task<> putOff(QPointer<QWidget> page, QPointer<AppRouter> router, std::shared_ptr<SecureStorageService> secure)
{
    try {
        co_await secure->setMailSetupDismissed();
    } catch (const std::exception& caught) {
        logHandled(lcSecureStorage, QStringLiteral("[SecureStorage] mail set-up dismissal not stored"), caught);
    }
    // The page and the router may both be destroyed during the await, so they come as QPointers
    // and are checked again here before use.
    if (page && router && AppRouter::of(page))
        router->go(router->takeLocationAfterSignIn());
}

}  // namespace

QWidget* makeMailSetupPlaceholder(const RouteState& state, AppRouter& router,
                                  std::shared_ptr<SecureStorageService> secure)
{
    QPointer<AppRouter> guarded(&router);
    // The callback is made before the page exists, so it shares this slot, which is filled once
    // comingSoonPage() has returned.
    auto page = std::make_shared<QPointer<QWidget>>();
    CenteredPage* built = RouterPages::comingSoonPage(
        state, true, [](const AppLocalizations& t) { return t.mailSetupLater(); },
        [page, guarded, secure] {
            if (auto* button = *page ? (*page)->findChild<LoadingButton*>(QStringLiteral("backButton")) : nullptr)
                button->setBusy(true);
            startDetached(putOff(*page, guarded, secure), QStringLiteral("[router]"));
        });
    *page = built;
    return built;
}

}  // namespace zorva
