// Device approval end to end against the dev server: a new device signs in, waits on its screen
// (polls every 3 s of virtual time, counts the window down), and a second signed-in device of the
// same account hears of it over its realtime session, gets the approver's screen and a desktop
// notification, and answers; the e-mailed code as the fallback.
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/desktop/approval_widgets.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/local_notification_facility.h"
#include "app/core/notifications/notification_keys.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/router/app_router.h"
#include "app/core/router/global_redirect.h"
#include "app/core/router/notification_routing.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/testing/screenshots.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/data/device_approval_events.h"
#include "app/features/auth/domain/auth_exceptions.h"
#include "app/features/auth/presentation/device_approval/device_approval_prompter.h"
#include "app/features/auth/presentation/device_approval/device_approval_request_screen.h"
#include "app/features/auth/presentation/device_approval/device_approval_waiting_screen.h"
#include "app/features/auth/presentation/splash/account_access_routes.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The secure store of this test process.
MemorySecureStorage& testStore()
{
    // One object for the whole process: init() assigns a new value to it instead of replacing it,
    // so references to it stay valid from one test to the next.
    static MemorySecureStorage store;
    return store;
}

const QString kEmail = QStringLiteral("new-device@zorva.local");
const QString kPassword = QStringLiteral("long-enough-password");
const QString kMessenger = QStringLiteral("/dashboard/messenger");
const QString kStatusPath = QStringLiteral("/auth/login/device-approval/status");
const QString kEmailPath = QStringLiteral("/auth/login/device-approval/email");

// Signed in once a refresh token is stored, as the app decides.
class StoreSession final : public RedirectSession {
public:
    QCoro::Task<bool> hasRefreshToken() override
    {
        // A named service: GCC 12 destroys a temporary inside a co_await expression twice.
        SecureStorageService secure(testStore());
        co_return co_await secure.hasRefreshToken();
    }
    // With no PIN, the stored refresh token alone decides how this session is seen.
    QCoro::Task<bool> isPinEnabled() override { co_return false; }
    QCoro::Task<> savePendingConsent(const QString&) override { co_return; }
};

// The desktop's notifications as the approver's system shows them: what was shown and withdrawn,
// and a click on one.
class RecordingFacility final : public LocalNotificationFacility {
public:
    // Keeps the id next to the payload, so a test can compare a later cancel(), which gets just an
    // id, with the notification it belongs to.
    struct Shown {
        int id;
        QString title;
        QString body;
        QString payload;
    };
    QList<Shown> shown;
    QList<int> cancelled;

    QCoro::Task<> initialize(const NotificationFacilitySettings&) override { co_return; }
    QCoro::Task<> show(int id, const QString& title, const QString& body, const QString& payload,
                       NotificationAlert) override
    {
        shown.append({id, title, body, payload});
        co_return;
    }
    QCoro::Task<> cancel(int id) override
    {
        cancelled << id;
        co_return;
    }
    QCoro::Task<bool> playsSounds() override { co_return false; }
    // Emits the signal of a tapped notification, which leads to the handler that listen() passes
    // to initialize().
    void click(const QString& payload) { emit tapped(payload); }
};

// One installation: its own device id, token store, REST client, router and window.
struct Device {
    // Empty until build() fills it; cleanup() empties it again, starting with the router, which
    // works on the session.
    std::unique_ptr<DioClient> dio;
    std::shared_ptr<AuthRemoteDataSource> remote;
    std::unique_ptr<RedirectSession> session;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<QWidget> window;
    // Counts the runs of the step after sign-in, so a test can tell one completed sign-in from a
    // repeated one.
    int postLogins = 0;

    // Gives null when the current page is of another type, which the tests read as "this screen is
    // not open". The router must have been built.
    template <typename Screen> Screen* page() const { return qobject_cast<Screen*>(router->currentPage()); }
};

}  // namespace

// Runs both devices in one process against a single dev server. The server, the clock and the
// endpoints are set up once in initTestCase(); the user, the stores and both devices are made anew
// by init() for each test. Time for the waiting screen passes only through clock_->advance(),
// while network replies arrive in real time, so a step is usually an advance() followed by a QTRY_
// check that waits for the reply.
class DeviceApprovalTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Never set back between tests, so the tests count in steps from where it stands and not from
    // an absolute time.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<EndpointService> endpoints_;
    // Points at the store of testStore() and does not own it.
    MemorySecureStorage* store_ = nullptr;
    // Backs the new device's token store and the repository, so what a finished sign-in saved can
    // be read here.
    std::shared_ptr<SecureStorageService> secure_;
    // Kept in memory apart from the secure store, so the approver's tokens never show up as a
    // sign-in of the new device.
    std::shared_ptr<MemoryTokenStore> approverTokens_;
    Device fresh_;     // the device signing in
    Device approver_;  // a device already signed in to the same account
    std::shared_ptr<AuthRepositoryImpl> repository_;
    QString userId_;
    int otherAccountDrops_ = 0;

    // The approver's realtime side, as the signed-in app wires it: its socket (on a clock of its own,
    // so the virtual seconds of the waiting screen never time its pings out), the decoded events, the
    // desktop notifications and the prompt.
    FakeClock socketClock_;
    std::unique_ptr<RealtimeRig> approverSocket_;
    std::unique_ptr<DeviceApprovalEvents> approverEvents_;
    std::unique_ptr<RecordingFacility> facility_;
    std::unique_ptr<DesktopNotificationsService> notifications_;
    std::unique_ptr<DeviceApprovalPrompter> prompter_;

    // Builds the approver's chain from the socket to the prompt. It needs the user id, the tokens
    // and the router that init() made, and it is called by the tests themselves, since some of
    // them must sign in before the approver starts to listen.
    void listen()
    {
        approverSocket_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, socketClock_);
        approverEvents_ = std::make_unique<DeviceApprovalEvents>(approverSocket_->session);
        facility_ = std::make_unique<RecordingFacility>();
        notifications_ = std::make_unique<DesktopNotificationsService>(*facility_);
        // The handlers below keep this plain pointer, so cleanup() has to drop the prompter and
        // the notifications before the router.
        AppRouter* router = approver_.router.get();
        // A tapped payload without a route is ignored. One with a route is opened with go(), which
        // replaces the pages, whereas the prompt uses push() and leaves them underneath.
        QCoro::waitFor(notifications_->initialize([router](const QString& payload) {
            if (const std::optional<QString> location = NotificationRouting::routeFor(payload))
                router->go(*location);
        }));
        // The `open` handler below does nothing while the router is locked, so without this call
        // no request would bring up its screen.
        approver_.router->markUnlocked();

        DeviceApprovalPrompter::Dependencies deps;
        // A copy taken now: the prompt keeps comparing with the account that was signed in when
        // listening began.
        const QString account = userId_;
        deps.signedInAccount = [account]() -> QCoro::Task<std::optional<QString>> { co_return account; };
        deps.open = [router](const QString& location) {
            if (router->isUnlocked())
                router->push(location, QVariantMap{{QStringLiteral("detailsFromServer"), true}});
        };
        // Looked up on each call, so a notification gets the language the window has at that
        // moment.
        deps.texts = [router] { return AppLocalizations::of(router->view()); };
        deps.notify = [this](QString title, QString body, QString payload) {
            return notifications_->showMessage(title, body, payload);
        };
        // The id is computed from the payload, so withdrawing needs no table of what was shown. It
        // works because the prompter hands back the very string it gave to notify.
        deps.withdraw = [this](QString payload) { return facility_->cancel(desktopNotificationId(payload)); };
        prompter_ = std::make_unique<DeviceApprovalPrompter>(*approverEvents_, std::move(deps));

        DevServer::Tokens tokens{userId_, approverTokens_->access.value_or(QString()),
                                 approverTokens_->refresh.value_or(QString())};
        // A failed QVERIFY leaves only this helper, not the test that called it; callers therefore
        // check currentTestFailed() before they go on.
        QVERIFY(approverSocket_->connectAs(tokens));
    }

    // Sends `event` to the approver's account and waits until its socket has handled it and what
    // it started has run.
    void deliverToApprover(const QString& event, const QJsonValue& payload)
    {
        // The event is addressed to the approver's account whatever user id the payload names, so
        // a payload for a stranger still reaches the prompter and tests its own check.
        server_.emitEvent(event, payload, userId_);
        flushApproverSocket();
    }

    void flushApproverSocket()
    {
        // Works by order: the marker is sent after the events under test, so once it has arrived
        // they have been handled too. This is what gives the "nothing opened" checks their
        // meaning, as there is no other sign to wait for.
        bool marked = false;
        QObject marker;
        approverSocket_->session.on(QStringLiteral("test_marker"), &marker,
                                    [&marked](const QJsonValue&) { marked = true; });
        server_.emitEvent(QStringLiteral("test_marker"), QJsonObject{}, userId_);
        QVERIFY(QTest::qWaitFor([&marked] { return marked; }, 5000));
        // The socket handler may have started a prompt and a navigation; both get to run to their
        // end before the test looks at the pages.
        QCoreApplication::processEvents();
        QCoro::waitFor(approver_.router->settle());
    }

    QString approverQuery(const char* key) const
    {
        // Without a current state or without the key the result is an empty string, so a
        // comparison fails in a readable way.
        const std::optional<RouteState> state = approver_.router->currentState();
        return state ? state->queryValue(QString::fromLatin1(key)).value_or(QString()) : QString();
    }

    // Sets up either device the same way; they differ in the device id the server sees, in where
    // their tokens are kept and in how the router learns of a session. It must run after secure_
    // is set.
    void build(Device& device, const QString& deviceId, std::shared_ptr<AuthTokenStore> tokens,
               std::unique_ptr<RedirectSession> session)
    {
        device.dio = DioClient::create(
            std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints_), tokens),
            std::make_shared<FixedDeviceId>(deviceId), *endpoints_, *clock_, DioClient::Options{2s, 5s, 500ms});
        device.remote = std::make_shared<AuthRemoteDataSource>(*device.dio);
        device.session = std::move(session);
        device.router = std::make_unique<AppRouter>(*device.session);
        device.window = std::make_unique<QWidget>();
        device.window->resize(900, 760);
        // The theme and the language are in place before the router's view joins the window.
        // English is fixed because the tests compare whole English sentences.
        ThemeController::attach(device.window.get(), ThemeMode::Light);
        (new LocalizationScope(device.window.get()))->setLocale(QStringLiteral("en"));
        auto* layout = new QVBoxLayout(device.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(device.router->view());

        AccountAccessServices services;
        services.secure = secure_;
        services.clock = clock_.get();
        services.remote = device.remote;
        services.biometric = std::make_shared<BiometricAuthDesktop>();
        // Reads repository_ through `this` when it is called: init() creates the repository only
        // after both devices are built, so a copy taken here would be null.
        services.acceptTokens = [this](AuthTokens tokens) { return repository_->acceptTokens(tokens); };
        // Stands in for the app's way into the messenger. It refers to the device by reference,
        // which holds because both devices are members of the test and outlive their routers.
        services.postLoginNavigate = [&device](QWidget*) -> QCoro::Task<> {
            ++device.postLogins;
            device.router->markUnlocked();
            device.router->go(kMessenger);
            co_return;
        };
        // The routes have to be known before start() makes the router look for its opening page.
        registerAccountAccessScreens(*device.router, services);
        device.router->start();
        device.window->show();
        // Returns once the opening navigation is over, so a test's own push() does not run into
        // it.
        QCoro::waitFor(device.router->settle());
    }

    QJsonArray approvals(bool all = false)
    {
        // With `all` the list also takes in approvals that are already over, which is how a test
        // reads the status "claimed". A reply without the key gives an empty array.
        const auto reply = server_.request("GET", "/__test__/device-approvals?email=" + kEmail + (all ? "&all=1" : ""));
        return reply.json().value("approvals").toArray();
    }

    // Signs in on the fresh device and opens the waiting screen with what the server answered.
    DeviceApprovalWaitingScreen* signInAndWait()
    {
        // For an untrusted device the login is expected to fail. The stored exception is thrown
        // again so that its type can be caught and its fields read; any other error passes on to
        // the caller.
        Outcome<AuthTokens> signIn = run(repository_->login(kEmail, kPassword));
        try {
            if (signIn.error)
                std::rethrow_exception(signIn.error);
        } catch (const DeviceApprovalRequiredException& approval) {
            // These keys are the ones DeviceApprovalArgs::fromExtra() reads; a misspelt one would
            // silently fall back to its default, such as 600 for expiresIn.
            fresh_.router->push(QStringLiteral("/auth/device-approval"),
                                QVariantMap{{"approvalToken", approval.approvalToken},
                                            {"approverCount", approval.approverCount},
                                            {"emailAvailable", approval.emailAvailable},
                                            {"expiresIn", approval.expiresIn}});
            QCoro::waitFor(fresh_.router->settle());
            return fresh_.page<DeviceApprovalWaitingScreen>();
        }
        // Reached when the server let the device in without asking for approval; the callers'
        // QVERIFY on the pointer then fails.
        return nullptr;
    }

    // The approver opens the request from its link.
    DeviceApprovalRequestScreen* openRequest(const QJsonObject& approval)
    {
        // The id and the address are the server's, the device name is fixed, and no place is
        // given, so the screen shows two lines. As no extra says the details came from the server,
        // they are marked as unverified.
        QUrlQuery query;
        query.addQueryItem("approvalId", approval.value("id").toString());
        query.addQueryItem("deviceInfo", "Zorva Desk on Linux");
        query.addQueryItem("ip", approval.value("ip").toString());
        // Fully encoded, because the device name contains spaces.
        approver_.router->push("/auth/device-approval-request?" + query.toString(QUrl::FullyEncoded));
        QCoro::waitFor(approver_.router->settle());
        return approver_.page<DeviceApprovalRequestScreen>();
    }

    void settings(const QJsonObject& body)
    {
        // The email picks the account whose settings change, so callers pass just the setting
        // itself.
        QJsonObject full = body;
        full.insert("email", kEmail);
        QCOMPARE(server_.request("POST", "/__test__/device-approval/settings", full).status, 200);
    }

private slots:
    void initTestCase()
    {
        // One server process serves all the tests; init() brings it back to its starting state
        // through reset().
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        clock_ = std::make_unique<FakeClock>();
        const QString base = server_.baseUrl().toString();
        endpoints_ = std::make_unique<EndpointService>(EndpointService::Settings{base, {}, {base}},
                                                       EndpointCacheOpener{}, *clock_);
    }

    void init()
    {
        // The order matters from here on: the server is emptied before the user is made, the
        // tokens need the user's id, the devices need the stores, and the repository needs the new
        // device's remote source.
        server_.reset();
        testStore() = MemorySecureStorage();
        store_ = &testStore();
        // Another account was signed in on this computer before.
        store_->entries.insert(SecureStorageService::kUserId, "previous-user");
        secure_ = std::make_shared<SecureStorageService>(testStore());

        // newDeviceApproval makes the server hold back a login with the right password when it
        // comes from a device it does not know.
        const auto user = server_.request("POST", "/__test__/users",
                                          {{"email", kEmail}, {"password", kPassword}, {"newDeviceApproval", true}});
        QCOMPARE(user.status, 200);
        userId_ = user.json().value("id").toString();
        // Makes "device-old" a device that can be asked. Without it the sign-in has no approver
        // and goes straight to the emailed code.
        settings({{"trust", QJsonArray{"device-old"}}});
        // Gives the approver its session directly, without a login that would itself have to be
        // approved.
        const DevServer::Tokens tokens = server_.mintTokens(userId_);
        approverTokens_ = std::make_shared<MemoryTokenStore>();
        approverTokens_->access = tokens.accessToken;
        approverTokens_->refresh = tokens.refreshToken;

        otherAccountDrops_ = 0;
        build(fresh_, "device-new", std::make_shared<SecureAuthTokenStore>(*secure_), std::make_unique<StoreSession>());
        build(approver_, "device-old", approverTokens_, std::make_unique<testing::FixedRedirectSession>());
        repository_ = std::make_shared<AuthRepositoryImpl>(fresh_.remote, secure_, *clock_);
        // The requests made while setting up are forgotten, so the tests can compare journal sizes
        // with exact counts from 0.
        server_.clearJournal();
    }

    void cleanup()
    {
        // Users before what they use: the prompt and its socket, the router, then its window and
        // pages, then the clients.
        prompter_.reset();
        notifications_.reset();
        facility_.reset();
        approverEvents_.reset();
        approverSocket_.reset();
        repository_.reset();
        // Shared by both devices and harmless for one that was never built, as reset() on an empty
        // pointer does nothing.
        for (Device* device : {&fresh_, &approver_}) {
            device->router.reset();
            device->window.reset();
            device->session.reset();
            device->remote.reset();
            device->dio.reset();
            device->postLogins = 0;
        }
    }

    void countdownLabel_data()
    {
        // Minutes are not padded but seconds are: 599 s is 9 full minutes and 59 s, "9:59", while
        // 7 s gives "0:07".
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("ten minutes") << 600 << "10:00";
        QTest::newRow("one less") << 599 << "9:59";
        QTest::newRow("seconds padded") << 7 << "0:07";
        QTest::newRow("zero") << 0 << "0:00";
    }

    void countdownLabel()
    {
        QFETCH(int, seconds);
        QFETCH(QString, label);
        QCOMPARE(DeviceApprovalWaitingScreen::countdownLabel(seconds), label);
    }

    void missingArgumentsTakeTheirDefaults()
    {
        // The key is present but holds an invalid QVariant, which must count as absent. A plain
        // toInt() would turn it into 0 and the window would seem to be over.
        const DeviceApprovalArgs args = DeviceApprovalArgs::fromExtra(QVariantMap{{"expiresIn", QVariant()}});
        QCOMPARE(args.approvalToken, QString());
        QCOMPARE(args.approverCount, 0);
        QCOMPARE(args.emailAvailable, false);
        QCOMPARE(args.expiresIn, 600);
    }

    void secondDeviceAnswers_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved") << true;
        QTest::newRow("rejected") << false;
    }

    void secondDeviceAnswers()
    {
        // Follows one approval from the login to its end on both devices. The approver does not
        // listen on a socket here and opens the request from a link, so the answer is tested apart
        // from the realtime prompt.
        QFETCH(bool, approve);
        DeviceApprovalWaitingScreen* waiting = signInAndWait();
        QVERIFY(waiting);
        // The full window of 600 s, as no virtual time has passed yet.
        QCOMPARE(waiting->countdownText(), QStringLiteral("10:00 left"));
        QVERIFY(waiting->spinner()->isVisibleTo(waiting));

        // The first poll comes 3 s after opening, not before.
        clock_->advance(2999ms);
        // One millisecond short of the interval; together with the next step this pins the first
        // poll to exactly 3000 ms.
        QCOMPARE(server_.journal(kStatusPath).size(), 0);
        clock_->advance(1ms);
        QTRY_COMPARE(server_.journal(kStatusPath).size(), 1);
        // 600 s less the 3 s that have passed is 597 s, or 9 minutes and 57 seconds.
        QCOMPARE(waiting->countdownText(), QStringLiteral("9:57 left"));

        const QJsonArray pending = approvals();
        QCOMPARE(pending.size(), 1);
        DeviceApprovalRequestScreen* request = openRequest(pending.first().toObject());
        QVERIFY(request);
        // The device and the address; the link names no place.
        QCOMPARE(request->detailLineCount(), 2);
        QVERIFY(request->unverifiedMark()->isVisibleTo(request));
        (approve ? request->allowButton() : request->denyButton())->click();
        QTRY_VERIFY(request->showsResult());
        QCOMPARE(request->resultText(),
                 approve ? QStringLiteral("Sign-in allowed") : QStringLiteral("Sign-in rejected"));

        // The waiting device learns of the answer only by asking, so the next poll has to fall due
        // before anything can change on it.
        clock_->advance(3000ms);
        if (approve) {
            QTRY_COMPARE(fresh_.router->currentLocation(), kMessenger);
            QCOMPARE(fresh_.postLogins, 1);
            QVERIFY(QCoro::waitFor(secure_->hasRefreshToken()));
            // The user id comes from the new access token; the previous account's is gone.
            QCOMPARE(QCoro::waitFor(secure_->getUserId()).value_or(QString()), userId_);
            // The server moves the approval on to "claimed" once the new device has picked up its
            // tokens.
            QCOMPARE(approvals(true).first().toObject().value("status").toString(), QStringLiteral("claimed"));
        } else {
            QTRY_COMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Rejected);
            QVERIFY(!waiting->timersRunning());
            QVERIFY(!QCoro::waitFor(secure_->hasRefreshToken()));
            // A rejected sign-in leaves the store as it was, including the id of the account used
            // here before.
            QCOMPARE(QCoro::waitFor(secure_->getUserId()).value_or(QString()), QStringLiteral("previous-user"));
        }
        // No polls after the outcome.
        const int polls = server_.journal(kStatusPath).size();
        clock_->advance(9000ms);
        QCoreApplication::processEvents();
        QCOMPARE(server_.journal(kStatusPath).size(), polls);

        // The answered request cannot be answered again.
        request->closeButton()->click();
        QCoro::waitFor(approver_.router->settle());
    }

    void signedInDeviceIsAskedAndItsAnswerReachesTheNewDevice_data()
    {
        // The second column chooses between answering on the screen that opened by itself and
        // leaving it to come back through the notification.
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("fromNotification");
        QTest::newRow("allowed on the screen that opened") << true << false;
        QTest::newRow("rejected on the screen that opened") << false << false;
        QTest::newRow("allowed from the notification") << true << true;
    }

    void signedInDeviceIsAskedAndItsAnswerReachesTheNewDevice()
    {
        QFETCH(bool, approve);
        QFETCH(bool, fromNotification);
        // Listening begins before the sign-in, so the request comes in over the live socket.
        listen();
        QVERIFY(!QTest::currentTestFailed());
        approver_.router->go(kMessenger);
        QCoro::waitFor(approver_.router->settle());
        // The depth of the page stack before the request. The prompt pushes its screen, so the
        // stack must then be exactly one page deeper.
        const qsizetype below = approver_.router->rootStack().size();

        DeviceApprovalWaitingScreen* waiting = signInAndWait();
        QVERIFY(waiting);
        const QJsonObject approval = approvals().first().toObject();
        const QString id = approval.value("id").toString();

        // The request opens over the messenger with the details the server saw.
        QTRY_VERIFY(approver_.page<DeviceApprovalRequestScreen>());
        QCOMPARE(approverQuery("approvalId"), id);
        QCOMPARE(approver_.router->rootStack().size(), below + 1);
        auto* request = approver_.page<DeviceApprovalRequestScreen>();
        const QString deviceInfo = approval.value("deviceInfo").toString();
        // Each detail the server knows adds one line, so a device description and an address make
        // 1 + 1 = 2.
        QCOMPARE(request->detailLineCount(),
                 int(!deviceInfo.isEmpty()) + int(!approval.value("ip").toString().isEmpty()));
        // The prompt opens the screen with detailsFromServer set, unlike a link, so no warning is
        // shown.
        QVERIFY(!request->unverifiedMark()->isVisibleTo(request));
        // The prompter opens the screen first and calls notify() afterwards, so the notification
        // may still be on its way when the page is there.
        QTRY_COMPARE(facility_->shown.size(), 1);
        const RecordingFacility::Shown shown = facility_->shown.first();
        QCOMPARE(shown.title, QStringLiteral("Account sign-in"));
        // The server saw this program by its own name, and the question names the device that asks.
        QVERIFY2(deviceInfo.startsWith(QStringLiteral("ZorvaDesk/")), qPrintable(deviceInfo));
        // The raw description starting with "ZorvaDesk/" appears in the sentence as the readable
        // name "Zorva Desk on Linux".
        QCOMPARE(shown.body,
                 QStringLiteral("Someone is signing in to your account from Zorva Desk on Linux. Is this you?"));
        QVERIFY(shown.payload.startsWith(QStringLiteral("device-approval:approvalId=") + id));
        QVERIFY(prompter_->hasPrompted(id));

        if (fromNotification) {
            // The user left the screen; the notification brings the same request back.
            request->closeButton()->click();
            QCoro::waitFor(approver_.router->settle());
            // Closing takes the screen off the stack and uncovers the messenger; the request
            // itself is still unanswered.
            QCOMPARE(approver_.router->currentLocation(), kMessenger);
            // Goes through the handler given in listen(), which turns the payload into a location.
            facility_->click(shown.payload);
            QCoro::waitFor(approver_.router->settle());
            request = approver_.page<DeviceApprovalRequestScreen>();
            QVERIFY(request);
            QCOMPARE(approverQuery("approvalId"), id);
            // The description has a slash in it, so this also shows that escaping it into the
            // payload and reading it back loses nothing.
            QCOMPARE(approverQuery("deviceInfo"), deviceInfo);
        }

        (approve ? request->allowButton() : request->denyButton())->click();
        QTRY_VERIFY(request->showsResult());
        // The server's word that it is settled withdraws the notification.
        QTRY_COMPARE(facility_->cancelled, QList<int>{shown.id});

        // The waiting screen polls on clock_, not on the approver's socket clock, and needs its 3
        // s to see the answer.
        clock_->advance(3000ms);
        if (approve) {
            QTRY_COMPARE(fresh_.router->currentLocation(), kMessenger);
            QCOMPARE(QCoro::waitFor(secure_->getUserId()).value_or(QString()), userId_);
        } else {
            QTRY_COMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Rejected);
            QVERIFY(!QCoro::waitFor(secure_->hasRefreshToken()));
        }
        // Its later repeats bring nothing up again.
        request->closeButton()->click();
        QCoro::waitFor(approver_.router->settle());
        // Has the server send the same request again. The prompter still holds the id in prompted_
        // and drops it.
        QCOMPARE(server_.request("POST", "/__test__/device-approvals/" + id + "/announce").status, 200);
        flushApproverSocket();
        QVERIFY(!approver_.page<DeviceApprovalRequestScreen>());
        // Still the one notification from before the repeat.
        QCOMPARE(facility_->shown.size(), 1);
    }

    void requestsThatMustNotOpenTheScreen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another account") << "another account";
        QTest::newRow("malformed") << "malformed";
        QTest::newRow("already settled") << "already settled";
        QTest::newRow("window over") << "window over";
        QTest::newRow("a repeat") << "a repeat";
    }

    // Nothing opens (or opens twice), nothing is shown, and the approver stays where it was.
    void requestsThatMustNotOpenTheScreen()
    {
        QFETCH(QString, kind);
        // The number of screens and notifications expected at the end: 0, and 1 for the repeat,
        // whose first announcement is a proper one.
        int opened = 0;
        if (kind == "already settled") {
            // The request went out while the approver was not listening; its answer did not.
            signInAndWait();
            listen();
            QVERIFY(!QTest::currentTestFailed());
            const QString id = approvals().first().toObject().value("id").toString();
            QCOMPARE(server_.request("POST", "/__test__/device-approvals/" + id + "/reject").status, 200);
            // Makes sure the prompter has noted the settle before the request is announced, so
            // what follows tests settled_ and not the order of arrival.
            flushApproverSocket();
            QCOMPARE(server_.request("POST", "/__test__/device-approvals/" + id + "/announce").status, 200);
        } else {
            listen();
            QVERIFY(!QTest::currentTestFailed());
        }
        approver_.router->go(kMessenger);
        QCoro::waitFor(approver_.router->settle());
        const qsizetype below = approver_.router->rootStack().size();
        const QString request = QStringLiteral("device_approval_request");
        if (kind == "another account") {
            // Minting tokens without a user id yields another account. The event still goes to the
            // approver, so the refusal comes from the prompter comparing the user ids.
            const QString stranger = server_.mintTokens().userId;
            deliverToApprover(
                request,
                QJsonObject{
                    {"approvalId", "apr_foreign"}, {"userId", stranger}, {"deviceInfo", "Laptop"}, {"expiresIn", 600}});
        } else if (kind == "malformed") {
            // Four broken shapes: an id that is a number, no id at all, a string in place of the
            // object, and an array as the settle. None may open anything or stop later events,
            // such as the marker, from being handled.
            deliverToApprover(request, QJsonObject{{"approvalId", 7}, {"userId", userId_}, {"expiresIn", 600}});
            deliverToApprover(request, QJsonObject{{"userId", userId_}, {"expiresIn", 600}});
            deliverToApprover(request, QStringLiteral("apr_1"));
            deliverToApprover(QStringLiteral("device_approval_settled"), QJsonArray{});
        } else if (kind == "window over") {
            // 0 seconds left is already too late, as the prompter accepts only values above 0.
            deliverToApprover(request, QJsonObject{{"approvalId", "apr_late"}, {"userId", userId_}, {"expiresIn", 0}});
        } else if (kind == "a repeat") {
            signInAndWait();
            QTRY_VERIFY(approver_.page<DeviceApprovalRequestScreen>());
            opened = 1;
            const QString id = approvals().first().toObject().value("id").toString();
            // The id comes twice more, once from the server and once built by hand with other
            // remaining seconds. It is the id that makes it a repeat, not equal content.
            QCOMPARE(server_.request("POST", "/__test__/device-approvals/" + id + "/announce").status, 200);
            deliverToApprover(request, QJsonObject{{"approvalId", id}, {"userId", userId_}, {"expiresIn", 500}});
        }
        // Looks at the pages only after every event sent so far has been handled; checked earlier,
        // the absence of a screen would prove nothing.
        flushApproverSocket();
        QCOMPARE(approver_.router->rootStack().size(), below + opened);
        QCOMPARE(approver_.page<DeviceApprovalRequestScreen>() != nullptr, opened == 1);
        QCOMPARE(facility_->shown.size(), opened);
    }

    void expiredWindowShowsItsView()
    {
        DeviceApprovalWaitingScreen* waiting = signInAndWait();
        QVERIFY(waiting);
        // The window is ended on the server while the screen's own countdown still has nearly ten
        // minutes, so it is the poll's reply that brings the expired view.
        const QString id = approvals().first().toObject().value("id").toString();
        QCOMPARE(server_.request("POST", "/__test__/device-approvals/" + id + "/expire").status, 200);
        clock_->advance(3000ms);
        QTRY_COMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Expired);
        QVERIFY(!waiting->timersRunning());
    }

    void emptyWindowMakesNoPoll()
    {
        // Set before the login, because the waiting screen receives its window with the login's
        // answer.
        settings({{"window", 0}});
        DeviceApprovalWaitingScreen* waiting = signInAndWait();
        QVERIFY(waiting);
        QCOMPARE(waiting->countdownText(), QStringLiteral("0:00 left"));
        clock_->advance(1000ms);
        QVERIFY(!waiting->timersRunning());
        // 10 s would hold three polls. The outcome stays Waiting, since an empty countdown alone
        // stops the timers and does not count as the server's word.
        clock_->advance(10000ms);
        QCoreApplication::processEvents();
        QCOMPARE(server_.journal(kStatusPath).size(), 0);
        QCOMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Waiting);
    }

    void noApproverFallsBackToTheEmailedCode()
    {
        // The only trusted device is this one's own: nobody can be asked.
        server_.request("POST", "/__test__/reset");
        // The reset also removed the user and the trusted device from init(). The user is made
        // again without trusting any device, and its new id has to replace the old one.
        const auto user = server_.request("POST", "/__test__/users",
                                          {{"email", kEmail}, {"password", kPassword}, {"newDeviceApproval", true}});
        userId_ = user.json().value("id").toString();
        DeviceApprovalWaitingScreen* waiting = signInAndWait();
        QVERIFY(waiting);
        QVERIFY(waiting->isCodeStepShown());
        QVERIFY(!waiting->spinner()->isVisibleTo(waiting));
        // The code is requested by the screen itself; the test has not clicked anything.
        QTRY_COMPARE(server_.journal(kEmailPath).size(), 1);
        QTRY_VERIFY(!waiting->isBusy());
        QCOMPARE(TransientBar::current(waiting)->text(), QStringLiteral("Code sent to your email"));
        QCoreApplication::processEvents();
        // Checked again after pending events have run, to show that the code was requested once
        // and not a second time.
        QCOMPARE(server_.journal(kEmailPath).size(), 1);

        const QString id = approvals().first().toObject().value("id").toString();
        const QString code =
            server_.request("GET", "/__test__/device-approvals/" + id + "/code").json().value("code").toString();
        QCOMPARE(code.size(), 6);
        // Always differs from the real code: if that happens to be "000000", "111111" is used.
        const QString wrong = code == "000000" ? "111111" : "000000";

        // Five characters do nothing; a wrong sixth shows the refusal in the reader's words and empties the field.
        waiting->codeField()->edit()->setFocus();
        QTest::keyClicks(waiting->codeField()->edit(), wrong.left(5));
        // With five of six characters even a click on the button must not send anything.
        waiting->verifyButton()->click();
        QCOMPARE(server_.journal("/auth/login/device-approval/verify").size(), 0);
        // The sixth character submits the code without a click.
        QTest::keyClicks(waiting->codeField()->edit(), wrong.right(1));
        QTRY_COMPARE(waiting->errorText(), QStringLiteral("Invalid code. Try again."));
        // The emptied field is what lets the right code be typed below without deleting anything.
        QCOMPARE(waiting->codeField()->text(), QString());
        // A wrong code does not end the wait: the other device can still answer.
        QVERIFY(waiting->timersRunning());

        QTest::keyClicks(waiting->codeField()->edit(), code);
        QTRY_COMPARE(fresh_.router->currentLocation(), kMessenger);
        QCOMPARE(QCoro::waitFor(secure_->getUserId()).value_or(QString()), userId_);
    }

    void approverNeedsAnotherSignedInDevice()
    {
        // Checks the server's rules with plain requests. The refused calls come before the
        // accepted one, because an accepted answer settles the approval and would change the later
        // replies.
        signInAndWait();
        const QString id = approvals().first().toObject().value("id").toString();
        const QString path = "/auth/devices/approvals/" + id + "/approve";
        const DevServer::Tokens tokens = server_.mintTokens(userId_);
        // The same token serves the first and the last calls, so it is the device id alone that
        // turns 403 into 200.
        const QByteArray bearer = "Bearer " + tokens.accessToken.toUtf8();
        // The new device itself, then no session, then another account.
        QCOMPARE(server_.request("POST", path, {}, {{"Authorization", bearer}, {"X-Device-Id", "device-new"}}).status,
                 403);
        QCOMPARE(server_.request("POST", path, {}, {{"X-Device-Id", "device-old"}}).status, 401);
        // A valid session of another account gets 404, the same as for an approval that does not
        // exist.
        const DevServer::Tokens stranger = server_.mintTokens();
        QCOMPARE(
            server_
                .request("POST", path, {},
                         {{"Authorization", "Bearer " + stranger.accessToken.toUtf8()}, {"X-Device-Id", "device-x"}})
                .status,
            404);
        QCOMPARE(server_.request("POST", path, {}, {{"Authorization", bearer}, {"X-Device-Id", "device-old"}}).status,
                 200);
        // The second identical answer meets an approval that is already settled and gets a
        // conflict.
        QCOMPARE(server_.request("POST", path, {}, {{"Authorization", bearer}, {"X-Device-Id", "device-old"}}).status,
                 409);
    }

    // A link opened where nobody is signed in leads to sign-in: no approver screen, no answer sent.
    void guestOpeningTheRequestLinkIsSentToSignIn()
    {
        // Uses the new device because its store has no refresh token yet, so its session counts as
        // signed out.
        fresh_.router->push("/auth/device-approval-request?approvalId=apr_1&deviceInfo=Laptop");
        QCoro::waitFor(fresh_.router->settle());
        QCOMPARE(fresh_.router->currentLocation(), QStringLiteral("/auth/login"));
        QVERIFY(!fresh_.page<DeviceApprovalRequestScreen>());
        QCoreApplication::processEvents();
        QCOMPARE(server_.journal("/auth/devices/approvals/apr_1/approve").size(), 0);
    }

    // With ZORVA_SCREENSHOT_DIR set, writes both screens in each of their states, light and dark,
    // in English and Russian, as PNG files for a person to look at.
    void screenshots()
    {
        const QList<ScreenshotRun> runs = ScreenshotRun::all();
        if (runs.isEmpty())
            QSKIP("ZORVA_SCREENSHOT_DIR not set");
        for (const ScreenshotRun& run : runs) {
            // Qt Test calls init() and cleanup() around the whole test function, not between the
            // runs of a loop, so they are called by hand. The new windows then need the run's
            // theme and language again.
            const auto fresh = [&] {
                cleanup();
                init();
                for (Device* d : {&fresh_, &approver_})
                    run.applyTo(d->window.get());
            };
            // A QVERIFY in a lambda leaves only the lambda, so after a failed save the remaining
            // steps still run.
            const auto shoot = [&](Device& device, const QString& name) {
                QVERIFY(run.save(device.window.get(), name));
            };
            fresh();
            DeviceApprovalWaitingScreen* waiting = signInAndWait();
            QVERIFY(waiting);
            shoot(fresh_, "approval_waiting");
            DeviceApprovalRequestScreen* request = openRequest(approvals().first().toObject());
            QVERIFY(request);
            shoot(approver_, "approval_request");
            request->denyButton()->click();
            QTRY_VERIFY(request->showsResult());
            shoot(approver_, "approval_request_result");
            clock_->advance(3000ms);
            QTRY_COMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Rejected);
            shoot(fresh_, "approval_rejected");
            // Carries an id and nothing else, to show the screen without its detail panel.
            approver_.router->push("/auth/device-approval-request?approvalId=apr_missing");
            QCoro::waitFor(approver_.router->settle());
            shoot(approver_, "approval_request_no_details");

            fresh();
            // The earlier pointer went with the devices that fresh() took down, so it has to be
            // taken anew after each rebuild.
            waiting = signInAndWait();
            QVERIFY(waiting);
            const QString id = approvals().first().toObject().value("id").toString();
            server_.request("POST", "/__test__/device-approvals/" + id + "/expire");
            clock_->advance(3000ms);
            QTRY_COMPARE(waiting->outcome(), DeviceApprovalWaitingScreen::Outcome::Expired);
            shoot(fresh_, "approval_expired");

            fresh();
            server_.request("POST", "/__test__/reset");
            // As in the emailed code test, a user without a trusted device leads to the code step.
            userId_ = server_
                          .request("POST", "/__test__/users",
                                   {{"email", kEmail}, {"password", kPassword}, {"newDeviceApproval", true}})
                          .json()
                          .value("id")
                          .toString();
            waiting = signInAndWait();
            QVERIFY(waiting);
            // Waits for the request that sends the code, so the picture does not catch the screen
            // while it is busy.
            QTRY_VERIFY(!waiting->isBusy());
            shoot(fresh_, "approval_code");
        }
    }

    // With ZORVA_SCREENSHOT_DIR set, the approver's screen as the prompt opens it over the
    // messenger, light and dark, in English, Russian and Arabic.
    void promptedRequestScreenshots()
    {
        // Arabic adds a layout that runs from right to left.
        const QList<ScreenshotRun> runs =
            ScreenshotRun::all({QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("ar")});
        if (runs.isEmpty())
            QSKIP("ZORVA_SCREENSHOT_DIR not set");
        for (const ScreenshotRun& run : runs) {
            cleanup();
            init();
            // Applied before listen() and the sign-in, so the prompted screen opens in the run's
            // theme and language.
            run.applyTo(approver_.window.get());
            listen();
            QVERIFY(!QTest::currentTestFailed());
            approver_.router->go(kMessenger);
            QCoro::waitFor(approver_.router->settle());
            QVERIFY(signInAndWait());
            QTRY_VERIFY(approver_.page<DeviceApprovalRequestScreen>());
            QVERIFY(run.save(approver_.window.get(), "approval_request_prompted"));
        }
    }

    void requestWithoutDetailsShowsNoLines()
    {
        approver_.router->push("/auth/device-approval-request?approvalId=apr_missing");
        QCoro::waitFor(approver_.router->settle());
        auto* request = approver_.page<DeviceApprovalRequestScreen>();
        QVERIFY(request);
        QCOMPARE(request->detailLineCount(), 0);
        // The link was not vouched for, but the mark sits in the panel that is hidden when there
        // are no lines.
        QVERIFY(!request->unverifiedMark()->isVisibleTo(request));
        // A failed answer shows the server's message and can be repeated.
        request->allowButton()->click();
        // The server knows no approval with this id, so the answer fails and the buttons become
        // usable again.
        QTRY_COMPARE(request->errorText(), QStringLiteral("Sign-in request not found"));
        QVERIFY(request->allowButton()->isEnabled());
        QVERIFY(!request->showsResult());
    }

    // A request opened in place of every page (from a notification) closes to the messenger, a
    // page the router has, never to one it does not.
    void closingARequestWithNothingBelowOpensTheMessenger()
    {
        // go() replaces the stack where push() would add to it, so nothing lies below the screen
        // and leave() has to take its second way, to the messenger.
        approver_.router->go("/auth/device-approval-request?approvalId=apr_missing");
        QCoro::waitFor(approver_.router->settle());
        auto* request = approver_.page<DeviceApprovalRequestScreen>();
        QVERIFY(request);
        QVERIFY(!approver_.router->canPop());
        request->closeButton()->click();
        QTRY_COMPARE(approver_.router->currentLocation(), kMessenger);
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT is included here,
// after the class it refers to.
QTEST_MAIN(DeviceApprovalTest)
#include "device_approval_test.moc"
