/*
 * Translates the result of a pushed page into a launch outcome.
 */
#include "app/core/platform/kyc_launcher_desktop.h"

#include "app/core/router/app_router.h"

namespace zorva {

KycLauncherDesktop::KycLauncherDesktop(AppRouter& router) : router_(&router) {}

QCoro::Task<KycLaunchResult> KycLauncherDesktop::launch(QString url)
{
    if (url.isEmpty())
        co_return KycLaunchResult{false, true};
    // The QPointer turns null once the router is destroyed.
    if (!router_)
        co_return KycLaunchResult{false, false};
    const QVariant result = co_await router_->pushForResult(QStringLiteral("/kyc/webview"), url);
    // Only a real bool counts: a number 1 would also convert to true.
    co_return KycLaunchResult{result.typeId() == QMetaType::Bool && result.toBool(), false};
}

}  // namespace zorva
