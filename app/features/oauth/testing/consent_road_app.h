#pragma once

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace zorva {
class AppRouter;
class DeepLinkHandler;
class EndpointService;
class LocatorRedirectSession;
class SecureStorageService;
class ServiceLocator;
namespace engine {
class PluginRegistry;
}
}  // namespace zorva

namespace zorva::testing {

// The URL launcher of the road: keeps what it was handed.
class RecordingUrlLauncher final : public engine::UrlLauncherPlugin {
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl& url) const override { return url.isValid(); }
    bool launch(const QUrl& url) override
    {
        launched << url;
        return true;
    }
};

// The app as far as an outside application's sign-in request travels through it: the secure store
// (in memory), the REST client on `baseUrl`, the account, consent, mailbox, profile and sessions
// services in a locator of its own, the real screens of the router, the root view and the
// deep-link handler with one consent host. Time is virtual.
class ConsentRoadApp {
public:
    static constexpr char kConsentHost[] = "id.zorva.test";

    explicit ConsentRoadApp(const QString& baseUrl);
    ~ConsentRoadApp();

    // Starts as start-up does: the link first (none when empty), then the screens, the root view
    // in a window of its own, and the router.
    void start(const QString& initialLink = {});
    // The signed-in screens inside the desktop frame, as the program shows them; call before start.
    void useDesktopShell() { desktopShell_ = true; }
    // A later link, as the deep-link receiver hands it over.
    void handleLink(const QString& link);

    FakeClock& clock() { return clock_; }
    InMemorySecureStorage& store() { return *store_; }
    // Where a road test adds the services of its own feature, before start().
    ServiceLocator& locator() { return *locator_; }
    SecureStorageService& secure() { return *secure_; }
    AppRouter& router() { return *router_; }
    RecordingUrlLauncher& launcher() { return *launcher_; }
    QWidget& window() { return *window_; }

private:
    FakeClock clock_;
    std::unique_ptr<EndpointService> endpoints_;
    std::unique_ptr<InMemorySecureStorage> store_;
    std::shared_ptr<SecureStorageService> secure_;
    std::unique_ptr<ServiceLocator> locator_;
    std::unique_ptr<LocatorRedirectSession> session_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<engine::PluginRegistry> plugins_;
    RecordingUrlLauncher* launcher_ = nullptr;
    std::unique_ptr<DeepLinkHandler> links_;
    std::unique_ptr<QWidget> window_;
    bool desktopShell_ = false;
};

}  // namespace zorva::testing
