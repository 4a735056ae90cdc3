#pragma once

#include "app/core/platform/kyc_launcher.h"

#include <QPointer>

namespace zorva {

class AppRouter;

// Pushes the verification page "/kyc/webview" with the URL and waits until it is closed: true
// from the page means the flow finished; leaving it any other way does not. An empty URL is
// unsupported and opens nothing.
class KycLauncherDesktop final : public KycLauncherPlatform {
public:
    explicit KycLauncherDesktop(AppRouter& router);
    QCoro::Task<KycLaunchResult> launch(QString url) override;

private:
    QPointer<AppRouter> router_;
};

}  // namespace zorva
