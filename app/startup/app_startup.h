#pragma once

#include "app/core/platform/call_kit.h"
#include "app/core/theme/theme_controller.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zorva::engine {
struct AppContext;
}

namespace zorva {

class BoxStore;

class AppRouter;
class CallResumption;
class Clock;
class DeepLinkHandler;
class DesktopServices;
class LocatorRedirectSession;
class UrlSchemeHandler;
class ZorvaIdApp;

// Pieces of the desktop shell that start-up calls; each is skipped while unset.
struct StartupHooks {
    // The box store the window set-up reads before the storage step registers it.
    std::shared_ptr<BoxStore> boxes;
    // Frameless window set-up and restored geometry, then the geometry saver.
    std::function<QCoro::Task<>()> initializeWindow;
    std::function<void()> attachWindowStateSaver;
    // Tray icon, then desktop notifications with the click handler for a payload.
    std::function<QCoro::Task<>()> initializeTray;
    std::function<QCoro::Task<>(std::function<void(const QString& payload)>)> initializeNotifications;
    // Hands an incoming-call integration event on; unset, to the registered notification service.
    std::function<void(const CallKitEvent&)> addCallEvent;
    // The window, tray and notification set-up behind the hooks above, registered with the other
    // services (start-up does not own it).
    DesktopServices* desktop = nullptr;
};

// The start-up sequence: brings up the platform services in a fixed order, fills the service
// locator, reads the stored language and theme, and builds the root view around the router.
// Optional services fail soft with a tagged log line; any other failure ends run() with that error
// (the caller reports it). The router exists from construction on, so links handled during start-up
// are queued and shown once the root view starts the router. UI thread only.
class AppStartup : public QObject {
    Q_OBJECT
public:
    struct StepTiming {
        QString step;
        qint64 microseconds = 0;
    };

    AppStartup(engine::AppContext& context, Clock& clock, QObject* parent = nullptr);
    ~AppStartup() override;

    StartupHooks& hooks() { return hooks_; }
    // Signed-in screens open inside the desktop shell with the messenger attached.
    void useSignedInShell();
    // Replaces the desktop incoming-call integration (tests).
    void setCallKit(std::unique_ptr<CallKitPlatform> callKit);

    QCoro::Task<> run();

    AppRouter& router() const { return *router_; }
    ZorvaIdApp* rootView() const;
    CallResumption& callResumption() const { return *callResumption_; }
    // How long each step held the UI thread before its first wait ended, in order.
    const std::vector<StepTiming>& timings() const { return timings_; }

private:
    void onFirstFrame();
    // Presence runs while a session is stored and the PIN lock, if on, has been opened, and never
    // while the PIN entry screen is up.
    QCoro::Task<> tellPresenceOfTheSession();
    // The tray's menu and tooltip speak the window's language and follow its switches.
    void followLanguageInTray(ZorvaIdApp& root);
    void onNotificationTapped(const QString& payload);
    void mark(const char* step);

    engine::AppContext& context_;
    Clock& clock_;
    StartupHooks hooks_;
    std::unique_ptr<CallKitPlatform> callKit_;
    std::unique_ptr<LocatorRedirectSession> session_;
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<CallResumption> callResumption_;
    std::unique_ptr<UrlSchemeHandler> urlSchemeHandler_;
    std::unique_ptr<DeepLinkHandler> deepLinkHandler_;
    QPointer<ZorvaIdApp> root_;
    std::vector<StepTiming> timings_;
    QElapsedTimer stepTimer_;
    bool atPinEntry_ = false;
};

// A failed start: logs the error, hides `mainWindow` (the window set-up may have shown it, empty)
// and shows a plain window with the error text, in the theme a first start has when nothing is
// stored. Closing it ends the program with exit code 1. Returns that window.
QWidget* showStartupError(const QString& error, QWidget* mainWindow = nullptr, ThemeMode themeMode = ThemeMode::Dark);

}  // namespace zorva
