#include "app/startup/app_startup.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop_tray/desktop_tray_service.h"
#include "app/core/di/service_locator.h"
#include "app/core/notifications/notification_service.h"
#include "app/core/platform/call_kit_desktop.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/firebase_options.h"
#include "app/core/router/app_router.h"
#include "app/core/router/deep_link_handler.h"
#include "app/core/router/location.h"
#include "app/core/router/locator_redirect_session.h"
#include "app/core/router/notification_routing.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/clock_scope.h"
#include "app/core/url_scheme/url_scheme_handler.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/heap_release.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/conversations/conversations_module.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/l10n/localization_scope.h"
#include "app/startup/appearance.h"
#include "app/startup/call_resumption.h"
#include "app/startup/composition_root.h"
#include "app/startup/first_frame_marker.h"
#include "app/startup/startup_logging.h"
#include "app/startup/zorva_id_app.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/deep_links/deep_links_plugin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>

namespace zorva {

Q_LOGGING_CATEGORY(lcMain, "zorva.main")
Q_LOGGING_CATEGORY(lcMeshGroupCall, "zorva.mesh.groupcall")

Q_LOGGING_CATEGORY(lcStartup, "zorva.startup", QtWarningMsg)

namespace {

// The window of a failed start.
// How long a page is left to settle before the heap's free memory is handed back.
constexpr std::chrono::milliseconds kHeapSettle{3000};
constexpr int kErrorWidth = 480;
constexpr int kErrorPadding = 24;
constexpr int kErrorSpacing = 12;
constexpr int kErrorTitleSize = 18;
constexpr int kErrorBodySize = 14;

QString errorText(const std::exception& e) { return redactText(QString::fromUtf8(e.what())); }

// The mesh group-call service of the phone build; the desktop build never registers one.
struct GroupMeshCallService {};

engine::DeepLinksPlugin* deepLinks(engine::AppContext& context)
{
    return context.plugins ? context.plugins->get<engine::DeepLinksPlugin>() : nullptr;
}

}  // namespace

AppStartup::AppStartup(engine::AppContext& context, Clock& clock, QObject* parent)
    : QObject(parent), context_(context), clock_(clock), callKit_(std::make_unique<CallKitDesktop>()),
      session_(std::make_unique<LocatorRedirectSession>(sl())), router_(std::make_unique<AppRouter>(*session_))
{
    callResumption_ = std::make_unique<CallResumption>(*callKit_, *router_, clock_,
                                                       [] { return QGuiApplication::applicationState(); });
    urlSchemeHandler_ = std::make_unique<UrlSchemeHandler>(deepLinks(context_), *router_);
    deepLinkHandler_ = std::make_unique<DeepLinkHandler>(clock_, DeepLinkHandler::buildConsentHosts(),
                                                         DeepLinkHandler::buildWebHosts());
}

AppStartup::~AppStartup() { delete root_.data(); }

ZorvaIdApp* AppStartup::rootView() const { return root_; }

void AppStartup::setCallKit(std::unique_ptr<CallKitPlatform> callKit)
{
    callKit_ = std::move(callKit);
    callResumption_ = std::make_unique<CallResumption>(*callKit_, *router_, clock_,
                                                       [] { return QGuiApplication::applicationState(); });
}

void AppStartup::useSignedInShell()
{
    router_->setShellFactory([clock = &clock_](AppRouter& router, QWidget* content) {
        return makeSignedInShell(router, content, sl(), *clock);
    });
}

void AppStartup::mark(const char* step)
{
    timings_.push_back({QString::fromLatin1(step), stepTimer_.nsecsElapsed() / 1000});
    qCDebug(lcStartup).noquote() << QStringLiteral("[startup] step %1: %2 ms")
                                        .arg(timings_.back().step)
                                        .arg(double(timings_.back().microseconds) / 1000.0, 0, 'f', 2);
    stepTimer_.restart();
}

QCoro::Task<> AppStartup::run()
{
    QPointer<AppStartup> self(this);
    stepTimer_.start();

    // The incoming-call integration: its events go to the notification service; a call it
    // answered before the app ran is opened once the app is in the foreground.
    // The notification service exists once the registry is filled; an event before that has no
    // listener yet and is dropped, as one added while nobody listens always is.
    auto toNotificationService = [](const CallKitEvent& event) {
        if (sl().isRegistered<NotificationService>())
            sl().ref<NotificationService>().addCallEvent(event);
    };
    callResumption_->setBackgroundConnect(
        [](const QString& room, const QString& conversationId, const std::optional<QString>& key) {
            // Joined only once the REST client exists, and never for a call answered elsewhere.
            if (!sl().isRegistered<DioClient>() || !sl().isRegistered<CallStateService>())
                return;
            CallStateService& calls = sl().ref<CallStateService>();
            if (calls.isAnsweredElsewhere(room))
                return;
            auto join = [](CallStateService& lines, QString r, QString c, std::optional<QString> k) -> QCoro::Task<> {
                co_await lines.connectInBackground(std::move(r), std::move(c), std::move(k));
            };
            startDetached(join(calls, room, conversationId, key), QStringLiteral("[CallKit]"));
        });
    callResumption_->setupListener(hooks_.addCallEvent ? hooks_.addCallEvent : toNotificationService);
    startDetached(callResumption_->checkInitialCall(), QStringLiteral("[CallKit]"));
    mark("incoming-call integration");

    co_await setupStorage(context_, hooks_.boxes);
    mark("secure store");

    if (hooks_.initializeWindow)
        co_await hooks_.initializeWindow();
    if (hooks_.attachWindowStateSaver)
        hooks_.attachWindowStateSaver();
    mark("window");

    try {
        if (hooks_.initializeTray)
            co_await hooks_.initializeTray();
        if (hooks_.initializeNotifications) {
            const auto onTap = [this](const QString& payload) { onNotificationTapped(payload); };
            co_await hooks_.initializeNotifications(onTap);
        }
    } catch (const std::exception& e) {
        qCWarning(lcMain).noquote() << "[main] optional desktop services unavailable: " + errorText(e);
    }
    mark("tray and notifications");

    co_await urlSchemeHandler_->initialize();
    mark("url scheme handler");

    try {
        co_await DesktopAvPermission::requestCamera();
        co_await DesktopAvPermission::requestMicrophone();
    } catch (const std::exception& caught) {
        logHandled(lcStartup, QStringLiteral("[startup] camera and microphone not asked"), caught);
    }
    mark("camera and microphone");

    // The verification launcher pushes its page on this router.
    co_await setupDependencies(context_, hooks_.desktop, router_.get());
    mark("service registry");

    co_await sl().ref<EndpointService>().probe();
    mark("endpoint probe");

    // The mesh group-call service is never registered in the desktop build.
    try {
        sl().get<GroupMeshCallService>();
    } catch (const std::exception& e) {
        qCWarning(lcMeshGroupCall).noquote()
            << "[mesh-gc] _setupMeshGroupCallIncoming: DI not ready (" + errorText(e) + ")";
    }
    mark("mesh group calls");

    // Resolving the migration builds the messenger repository; the run is not waited for and
    // reports its own failure. It is the signed-in account's: without a stored session the
    // sign-in runs it.
    if (sl().isRegistered<HiveFavoritesMigrationService>())
        startDetached(sl().ref<HiveFavoritesMigrationService>().runOnce(), QStringLiteral("[HiveFavoritesMigration]"));
    mark("saved-messages migration");

    try {
        DefaultFirebaseOptions::currentPlatform();
    } catch (const std::exception& e) {
        qCWarning(lcMain).noquote() << "Firebase initialization failed: " + errorText(e);
    }
    mark("push messaging");

    // Named first: GCC 12 destroys temporaries built inside a co_await expression twice. The store
    // is looked up inside each read, so a failed lookup falls under the reads' guard too.
    std::function<QCoro::Task<std::optional<QString>>()> readLanguage = [] {
        return sl().ref<SecureStorageService>().getLanguage();
    };
    std::function<QCoro::Task<std::optional<QString>>()> readTheme = [] {
        return sl().ref<SecureStorageService>().getThemeMode();
    };
    const StoredAppearance appearance = co_await readStoredAppearance(std::move(readLanguage), std::move(readTheme));
    if (!self)
        co_return;
    mark("language and theme");

    co_await sl().ref<WallpaperService>().loadFromStorage();
    if (!self)
        co_return;
    mark("wallpaper");

    startDetached(deepLinkHandler_->init(deepLinks(context_), *router_), QStringLiteral("[deep-link]"));
    mark("deep-link handler");

    // A stored session switches the presence heartbeat on before the first screen, unless the PIN
    // lock holds it: whoever faces the lock is not known to be the user, so the server is not told
    // the user is here until the unlock. A failure leaves it off until the root view sees a sign-in.
    co_await tellPresenceOfTheSession();
    if (!self)
        co_return;
    connect(router_.get(), &AppRouter::unlocked, this,
            [this] { startDetached(tellPresenceOfTheSession(), QStringLiteral("[startup]")); });
    connect(router_.get(), &AppRouter::locationChanged, this, [this](const QString& location) {
        const bool atLock = Location(location).path() == QLatin1String(routes::kPinEntry);
        if (atLock == atPinEntry_)
            return;
        atPinEntry_ = atLock;
        startDetached(tellPresenceOfTheSession(), QStringLiteral("[startup]"));
    });
    // A page left behind frees what it held, but the allocator keeps the freed memory for reuse:
    // once the new page has settled, the free part goes back to the system (off the UI thread; the
    // walk takes a few milliseconds). After a burst of changes, once.
    auto settleTimer = std::make_shared<std::unique_ptr<ClockTimer>>();
    connect(router_.get(), &AppRouter::locationChanged, this, [this, settleTimer] {
        *settleTimer = clock_.startTimer(kHeapSettle, false, [] { startOffUiThread(returnFreeHeapToSystem); });
    });
    mark("presence");

    if (context_.addNextFrameCallback)
        context_.addNextFrameCallback([self] {
            if (self)
                self->onFirstFrame();
        });

    registerScreens(*router_, sl(), context_.plugins);
    auto* root = new ZorvaIdApp(*router_, sl(), appearance.languageCode, appearance.themeMode);
    clock_scope::attach(root, clock_);
    root_ = root;
    followLanguageInTray(*root);
    if (QWidget* view = context_.view) {
        if (!view->layout()) {
            auto* layout = new QVBoxLayout(view);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        view->layout()->addWidget(root);
        root->show();
    }
    router_->start();
    mark("root view");
}

void AppStartup::followLanguageInTray(ZorvaIdApp& root)
{
    DesktopTrayService* tray = hooks_.desktop ? hooks_.desktop->tray() : nullptr;
    if (!tray)
        return;
    QPointer<ZorvaIdApp> guarded(&root);
    auto apply = [tray, guarded] {
        if (!guarded)
            return;
        const AppLocalizations& t = guarded->localization().table();
        tray->setTexts({t.trayOpen(), t.trayQuit(), [guarded](int count) {
                            return guarded ? guarded->localization().table().trayUnread(count) : QString::number(count);
                        }});
    };
    apply();
    connect(&root.localization(), &LocalizationScope::localeChanged, tray, apply);
}

QCoro::Task<> AppStartup::tellPresenceOfTheSession()
{
    QPointer<AppStartup> self(this);
    try {
        SecureStorageService& secure = sl().ref<SecureStorageService>();
        const bool signedIn = co_await secure.hasRefreshToken();
        const bool locked = co_await secure.isPinEnabled();
        if (!self)
            co_return;
        const bool held = self->atPinEntry_ || (locked && !self->router_->isUnlocked());
        sl().ref<PresenceHeartbeatService>().setLoggedIn(signedIn && !held);
    } catch (const std::exception& caught) {
        logHandled(lcStartup, QStringLiteral("[startup] presence not told of the session"), caught);
    }
}

void AppStartup::onFirstFrame()
{
    qCInfo(lcMain).noquote() << "ZorvaID: first frame rendered";
    try {
        FirstFrameMarker::write(clock_.now(), QProcessEnvironment::systemEnvironment());
    } catch (...) {
        logHandled(lcStartup, QStringLiteral("[startup] first-frame marker not written"));
    }
}

void AppStartup::onNotificationTapped(const QString& payload)
{
    if (const std::optional<QString> location = NotificationRouting::routeFor(payload))
        router_->go(*location);
}

namespace {

// Closing the window, by its button or the system's, ends the program with exit code 1; the exit
// comes first so that the application's own quit on the last closed window cannot turn it into 0.
class StartupErrorWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        QCoreApplication::exit(1);
        QWidget::closeEvent(event);
    }
};

}  // namespace

QWidget* showStartupError(const QString& error, QWidget* mainWindow, ThemeMode themeMode)
{
    const QString text = redactText(error);
    qCCritical(lcMain).noquote() << "[main] start-up failed: " + text;
    // The window set-up has shown the main window already; without a root view it would stay empty.
    if (mainWindow)
        mainWindow->hide();

    auto* window = new StartupErrorWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("StartupErrorWindow"));
    window->setWindowTitle(QStringLiteral("Zorva ID"));
    ThemeController::attach(window, themeMode);
    const AppColorsExtension& colors = AppColors::of(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(kErrorPadding, kErrorPadding, kErrorPadding, kErrorPadding);
    layout->setSpacing(kErrorSpacing);
    auto* title = new QLabel(QStringLiteral("Zorva ID could not start"), window);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPixelSize(kErrorTitleSize);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto* message = new QLabel(text, window);
    message->setObjectName(QStringLiteral("errorText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    font.setPixelSize(kErrorBodySize);
    font.setWeight(QFont::Normal);
    message->setFont(font);
    for (auto [label, color] : {std::pair{title, colors.textPrimary}, std::pair{message, colors.textSecondary}}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setCursor(Qt::PointingHandCursor);
    close->setDefault(true);
    layout->addWidget(title);
    layout->addWidget(message, 1);
    layout->addSpacing(kErrorSpacing);
    layout->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    window->setFixedWidth(kErrorWidth);
    window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    return window;
}

}  // namespace zorva
