#pragma once

#include <memory>

class QWidget;

namespace zorva {

class AppRouter;
class SecureStorageService;
struct RouteState;

// The page of "/mail-setup" until the address set-up is built: the mail section's coming-soon page
// whose one button puts the set-up off. "Later" stores the dismissal, so later sign-ins and starts
// go straight on, and then goes where post-login navigation would have gone next (a kept link, or
// the messenger), even when the store refuses the write: the page never holds the user.
QWidget* makeMailSetupPlaceholder(const RouteState& state, AppRouter& router,
                                  std::shared_ptr<SecureStorageService> secure);

}  // namespace zorva
