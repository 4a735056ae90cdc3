/*
 * Tests the start-up pieces one by one against fakes: how the stored theme and language are read,
 * how the root view applies them and ties the presence heartbeat to the account, where the
 * first-frame marker file goes, and how a call answered before the app ran is opened again.
 * Coroutines are driven to their end with QCoro::waitFor, and state holders are polled with
 * QTRY_VERIFY because their events finish later. Polling and delays move when a test advances its
 * FakeClock. Routers and locators are declared before the root view that takes them, so they are
 * destroyed after it.
 */
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/domain/i_presence_repository.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/testing/fake_profile_repository.h"
#include "app/l10n/localization_scope.h"
#include "app/startup/appearance.h"
#include "app/startup/call_resumption.h"
#include "app/startup/first_frame_marker.h"
#include "app/startup/zorva_id_app.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// An integration that answered a call before the app ran.
class ReportingCallKit : public CallKitPlatform {
public:
    // What activeCalls() reports; a test fills it before it runs checkInitialCall().
    QList<QVariantMap> calls;
    void listen(std::function<void(const CallKitEvent&)> onEvent, std::function<void()>) override
    {
        // The event is delivered from inside listen(), so a listener has it before setupListener()
        // returns and the test can check it without running an event loop. The second callback is
        // never called.
        onEvent(CallKitEvent{QStringLiteral("ACTION_CALL_ACCEPT"), {}});
    }
    QCoro::Task<QList<QVariantMap>> activeCalls() override { co_return calls; }
    QCoro::Task<> endAllCalls() override { co_return; }
};

class CountingPresence final : public IPresenceRepository {
public:
    // Lets a test tell one ping after a sign-in from none or several.
    int pings = 0;
    QCoro::Task<> ping() override
    {
        ++pings;
        co_return;
    }
    QCoro::Task<PresenceEntity> getPresence(QString) override { co_return PresenceEntity{}; }
};

// Builds one reported call in the nested form that the resumption reads: the fields sit in a map
// under "extra". A null key leaves "e2eeKey" out altogether instead of storing an empty one. For
// example, "group-g1" with an empty conversation gives extra = {roomName: "group-g1",
// conversationId: ""}.
QVariantMap callWith(const QString& room, const QString& conversation, const std::optional<QString>& key)
{
    QVariantMap extra{{QStringLiteral("roomName"), room}, {QStringLiteral("conversationId"), conversation}};
    if (key)
        extra.insert(QStringLiteral("e2eeKey"), *key);
    return {{QStringLiteral("extra"), extra}};
}

// A stored-value reader that finishes without suspending. The value is taken by copy, so it lives
// in the coroutine frame and not in the caller's temporary.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> value) { co_return value; }

// A reader whose error arrives when the task is awaited.
QCoro::Task<std::optional<QString>> failing()
{
    // The co_return after the throw is never reached, but it makes this function a coroutine.
    // Without it the exception would leave the call itself and not be carried by the task.
    throw std::runtime_error("read failed");
    co_return std::nullopt;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void storedThemeGivesMode_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << true << "dark" << int(ThemeMode::Dark);
        QTest::newRow("light") << true << "light" << int(ThemeMode::Light);
        QTest::newRow("system") << true << "system" << int(ThemeMode::System);
        // The stored text is matched with its case: "Light" is not recognised and gets Dark, as do
        // an empty text and a missing one.
        QTest::newRow("Light, case differs") << true << "Light" << int(ThemeMode::Dark);
        QTest::newRow("empty") << true << "" << int(ThemeMode::Dark);
        QTest::newRow("none") << false << "" << int(ThemeMode::Dark);
    }

    void storedThemeGivesMode()
    {
        QFETCH(bool, stored);
        QFETCH(QString, text);
        QFETCH(int, mode);
        // The language reader has the same answer in every row, so the theme text alone decides
        // the outcome, and an unusable theme must not cost the language.
        const auto appearance = QCoro::waitFor(
            readStoredAppearance([] { return answer(QStringLiteral("en")); },
                                 [&] { return answer(stored ? std::optional<QString>(text) : std::nullopt); }));
        QCOMPARE(int(appearance.themeMode), mode);
        QCOMPARE(appearance.languageCode, std::optional<QString>(QStringLiteral("en")));
    }

    void failedReadsKeepWhatWasRead()
    {
        // The language is read before the theme, so it survives a failing theme read, while the
        // mode stays at its default, Dark.
        auto themeFails =
            QCoro::waitFor(readStoredAppearance([] { return answer(QStringLiteral("de")); }, [] { return failing(); }));
        QCOMPARE(themeFails.languageCode, std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(themeFails.themeMode, ThemeMode::Dark);
        // The theme reader would answer "light" here, yet the mode stays Dark: a failed language
        // read ends the whole reading, and the theme is not applied.
        auto languageFails = QCoro::waitFor(
            readStoredAppearance([] { return failing(); }, [] { return answer(QStringLiteral("light")); }));
        QCOMPARE(languageFails.languageCode, std::nullopt);
        QCOMPARE(languageFails.themeMode, ThemeMode::Dark);
    }

    void languageFollowsStoreThenSystem_data()
    {
        QTest::addColumn<QString>("stored");  // empty: nothing stored
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("shown");
        // Swedish is not among the app's languages, so the fallback "ru" is shown.
        QTest::newRow("nothing stored, system Swedish") << ""
                                                        << "sv-SE"
                                                        << "ru";
        // The region is dropped to find a language: "de-DE" gives "de".
        QTest::newRow("nothing stored, system German") << ""
                                                       << "de-DE"
                                                       << "de";
        QTest::newRow("stored en") << "en"
                                   << "de-DE"
                                   << "en";
        // An unknown stored code goes straight to "ru". The system language is not tried, although
        // "en-US" would have given "en".
        QTest::newRow("stored xx") << "xx"
                                   << "en-US"
                                   << "ru";
        QTest::newRow("stored de over system en") << "de"
                                                  << "en-US"
                                                  << "de";
    }

    void languageFollowsStoreThenSystem()
    {
        QFETCH(QString, stored);
        QFETCH(QString, system);
        QFETCH(QString, shown);
        testing::FixedRedirectSession session;
        AppRouter router(session);
        ServiceLocator locator;
        ZorvaIdApp app(router, locator, std::nullopt, ThemeMode::Dark);
        // Replaces the machine's own language list before the locale is set, so the result does
        // not depend on where the test runs.
        app.localization().setSystemLanguagesSource([system] { return QStringList{system}; });
        // An empty column stands for nothing stored and becomes nullopt, which hands the choice to
        // the system language.
        ZorvaIdApp::setLocale(&app, stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
        QCOMPARE(app.localization().languageCode(), shown);
    }

    void switchesNeedARootView()
    {
        testing::FixedRedirectSession session;
        AppRouter router(session);
        ServiceLocator locator;
        ZorvaIdApp app(router, locator, QStringLiteral("en"), ThemeMode::Dark);
        // The router has to be started and settled first, since the calls below start from its
        // current page.
        router.start();
        QCoro::waitFor(router.settle());
        // A screen below the root view reaches it.
        ZorvaIdApp::setLocale(router.currentPage(), QStringLiteral("de"));
        QCOMPARE(app.locale(), std::optional<QString>(QStringLiteral("de")));
        ZorvaIdApp::setThemeMode(router.currentPage(), ThemeMode::Light);
        QCOMPARE(app.themeMode(), ThemeMode::Light);
        // A widget outside it changes nothing.
        QWidget stray;
        // Both values differ from the current "de" and Light, so a switch that got through from
        // the stray widget would show in the checks.
        ZorvaIdApp::setLocale(&stray, QStringLiteral("fr"));
        ZorvaIdApp::setThemeMode(&stray, ThemeMode::Dark);
        QCOMPARE(app.locale(), std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(app.themeMode(), ThemeMode::Light);
        ZorvaIdApp::setThemeMode(&app, ThemeMode::Dark);
    }

    void sheetsOfTheWindowFollowTheAppTheme()
    {
        testing::FixedRedirectSession session;
        AppRouter router(session);
        ServiceLocator locator;
        // The engine's window holds the root view; sheets and dialogs open in that window.
        QWidget window;
        window.resize(720, 520);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Created on the heap because the layout gives it to the window as a child, and the test
        // deletes it before the window goes.
        auto* app = new ZorvaIdApp(router, locator, QStringLiteral("en"), ThemeMode::Dark);
        layout->addWidget(app);
        router.start();
        QCoro::waitFor(router.settle());
        window.show();
        auto* dialog = ConfirmationDialog::show(router.currentPage(),
                                                {.title = QStringLiteral("Delete this chat?"),
                                                 .message = QStringLiteral("It cannot be undone."),
                                                 .confirmLabel = QStringLiteral("Delete"),
                                                 .cancelLabel = QStringLiteral("Cancel"),
                                                 .destructive = true});
        // The dialog is part of the engine's window and not a window of its own, so the theme has
        // to be reachable from that window too.
        QCOMPARE(dialog->window(), &window);
        QCOMPARE(AppColors::of(dialog), AppColorsExtension::dark());
        QCOMPARE(AppColors::of(&window), AppColorsExtension::dark());
        // Pictures are taken only when this variable names a directory; the wait gives the dialog
        // time to be drawn first.
        const QString shots = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(400);
            window.grab().save(QDir(shots).filePath(QStringLiteral("dialog_over_root_dark.png")));
        }
        // The dialog is still open here, so its colours must follow the switch without it being
        // shown again.
        app->theme().setThemeMode(ThemeMode::Light, false);
        QCOMPARE(AppColors::of(dialog), AppColorsExtension::light());
        // The window outlives the root view without pointing at its controller.
        delete app;
        // The controller is gone with the root view, and asking the window for its colours must
        // still work and give the light set.
        QCOMPARE(AppColors::of(&window), AppColorsExtension::light());
    }

    // The one account state holder of the view tree switches the presence heartbeat: a sign-in on,
    // a sign-out off, anything else leaves it; a sign-out also empties the profile state holder.
    // Both are closed with the root view.
    void rootViewSwitchesPresenceWithTheAccount()
    {
        FakeClock clock;
        CountingPresence presence;
        auto account = std::make_shared<testing::FakeAuthRepository>();
        ServiceLocator locator;
        // The factory builds a new holder at each call, so getting the same one twice below shows
        // that the root view keeps the first.
        locator.registerFactory<AuthBloc>([account] { return std::make_shared<AuthBloc>(account); });
        auto profiles = std::make_shared<testing::FakeProfileRepository>();
        profiles->server = UserEntity::fromJson({{"id", "ann"}, {"email", "ann@x"}});
        locator.registerFactory<ProfileBloc>([profiles] { return std::make_shared<ProfileBloc>(profiles); });
        // The presence fake and the clock are declared before the locator, so they are destroyed
        // after the service that was given them.
        locator.registerSingleton<PresenceHeartbeatService>(
            std::make_shared<PresenceHeartbeatService>(presence, clock));
        PresenceHeartbeatService& heartbeat = locator.ref<PresenceHeartbeatService>();
        testing::FixedRedirectSession session;
        AppRouter router(session);
        auto app = std::make_unique<ZorvaIdApp>(router, locator, QStringLiteral("en"), ThemeMode::Dark);
        std::shared_ptr<AuthBloc> bloc = app->stateHolder<AuthBloc>();
        QCOMPARE(app->stateHolder<AuthBloc>(), bloc);

        bloc->add(LoginSubmitted{QStringLiteral("ann@x"), QStringLiteral("pw")});
        QTRY_VERIFY(std::holds_alternative<AuthSuccess>(bloc->state()));
        QVERIFY(heartbeat.isLoggedIn());
        // The sign-in itself sends one ping. The clock is not advanced in this test, so no later
        // ping falls due.
        QCOMPARE(presence.pings, 1);
        std::shared_ptr<ProfileBloc> profile = app->stateHolder<ProfileBloc>();
        profile->add(ProfileLoadRequested{});
        QTRY_VERIFY(std::holds_alternative<ProfileLoaded>(profile->state()));

        // A failure that is neither a sign-in nor a sign-out: AuthFailure must leave the heartbeat
        // on.
        account->failure = std::make_exception_ptr(std::runtime_error("offline"));
        bloc->add(ForgotPasswordRequested{QStringLiteral("ann@x")});
        QTRY_VERIFY(std::holds_alternative<AuthFailure>(bloc->state()));
        QVERIFY(heartbeat.isLoggedIn());

        // Cleared so that the sign-out does not meet the same error.
        account->failure = nullptr;
        bloc->add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc->state()));
        QVERIFY(!heartbeat.isLoggedIn());
        QVERIFY(!heartbeat.isRunning());
        // The profile was loaded above, so the initial state here can only come from the sign-out
        // emptying it.
        QVERIFY(std::holds_alternative<ProfileInitial>(profile->state()));

        // The test's own shared pointers keep both holders alive past the root view, so they can
        // still be asked whether they were closed.
        app.reset();
        QVERIFY(bloc->isClosed());
        QVERIFY(profile->isClosed());
    }

    void firstFrameMarkerGoesHome()
    {
        QTemporaryDir home, profile;
        // The last argument is in microseconds: 7000 is 7 milliseconds, so the text ends in
        // ":01.007".
        const Instant at = Instant::fromUtc(2026, 5, 4, 3, 2, 1, 7000);
        QProcessEnvironment env;
        // The environment is passed in, so the marker lands in the temporary directory and the
        // real home is left alone. With no HOME set, USERPROFILE is used.
        env.insert(QStringLiteral("USERPROFILE"), profile.path());
        QVERIFY(FirstFrameMarker::write(at, env));
        QFile written(profile.path() + QStringLiteral("/.zorvaid_first_frame"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // The time has no zone suffix, and its fraction has either three or six digits.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // Microseconds only when they are not zero.
        QVERIFY2(text.endsWith(QLatin1String(":01.007")), qPrintable(text));
        // One microsecond more makes 7001, which needs all six digits: ".007001".
        QVERIFY(FirstFrameMarker::text(at.addMicroseconds(1)).endsWith(QLatin1String(":01.007001")));
        // With both variables set, HOME wins over USERPROFILE.
        env.insert(QStringLiteral("HOME"), home.path());
        QCOMPARE(FirstFrameMarker::path(env),
                 std::optional<QString>(home.path() + QStringLiteral("/.zorvaid_first_frame")));
        // With neither variable there is no path, and write() returns false.
        QCOMPARE(FirstFrameMarker::path(QProcessEnvironment()), std::nullopt);
        QVERIFY(!FirstFrameMarker::write(at, QProcessEnvironment()));
    }

    void resumedCallOpensEscapedRoute()
    {
        FakeClock clock;
        testing::FixedRedirectSession session;
        AppRouter router(session);
        router.start();
        QCoro::waitFor(router.settle());
        ReportingCallKit callKit;
        // The first call has no room name and is passed over, so the route comes from the second.
        // Its values hold a space, "&", "=", "/" and "+", which would break the query if they were
        // not escaped.
        callKit.calls = {callWith(QString(), QStringLiteral("skipped"), std::nullopt),
                         callWith(QStringLiteral("room 1&x=y"), QStringLiteral("c/1"), QStringLiteral("k+e/y=="))};
        // Captured by reference below, so changing this variable later is how the test brings the
        // app to the foreground.
        Qt::ApplicationState state = Qt::ApplicationHidden;
        CallResumption resumption(callKit, router, clock, [&] { return state; });
        QStringList forwarded;
        resumption.setupListener([&](const CallKitEvent& event) { forwarded << event.kind; });
        QCOMPARE(forwarded, QStringList{QStringLiteral("ACTION_CALL_ACCEPT")});

        // The logged route has its values replaced by "…", so the room and the key stay out of the
        // log. The messages are announced before the call because QTest fails a test whose
        // expected message never comes.
        QTest::ignoreMessage(QtInfoMsg,
                             "[CallKit] _checkInitialCallKitCall: found active call, "
                             "route=/dashboard/voice?room=…&convId=…&incoming=…&e2ee=…");
        QTest::ignoreMessage(QtInfoMsg, "[CallKit] DI not ready, skipping background connect");
        QCoro::waitFor(resumption.checkInitialCall());
        const QString route =
            QStringLiteral("/dashboard/voice?room=room%201%26x%3Dy&convId=c%2F1&incoming=1&e2ee=k%2Be%2Fy%3D%3D");
        QCOMPARE(resumption.pendingRoute(), std::optional<QString>(route));

        // Still in the background: it polls, and the user comes back after a while.
        clock.advance(CallResumption::kPollInterval * 3);
        QCOMPARE(router.currentLocation(), QStringLiteral("/splash"));
        state = Qt::ApplicationActive;
        // The next poll finds the app active, but the route is pushed only after a further
        // kPushDelay, so the clock moves in two steps.
        clock.advance(CallResumption::kPollInterval);
        clock.advance(CallResumption::kPushDelay);
        QCoro::waitFor(router.settle());
        QCOMPARE(router.currentLocation(), route);
        // Reading the query decodes it again: "k%2Be%2Fy%3D%3D" comes back as "k+e/y==".
        QCOMPARE(router.currentState()->queryValue(QStringLiteral("e2ee")),
                 std::optional<QString>(QStringLiteral("k+e/y==")));
        QCOMPARE(resumption.pendingRoute(), std::nullopt);
    }

    void resumedCallIsForcedAfterThirtyPolls()
    {
        FakeClock clock;
        testing::FixedRedirectSession session;
        AppRouter router(session);
        router.start();
        ReportingCallKit callKit;
        // A room name starting with "group-" leads to the group call screen with the rest as its
        // id: "group-g1" gives "/group-call/g1". The empty conversation does not matter here.
        callKit.calls = {callWith(QStringLiteral("group-g1"), QString(), std::nullopt)};
        // The app never becomes active, so only the limit on attempts can end the waiting.
        CallResumption resumption(callKit, router, clock, [] { return Qt::ApplicationHidden; });
        QCoro::waitFor(resumption.checkInitialCall());
        QCOMPARE(resumption.pendingRoute(), std::optional<QString>(QStringLiteral("/group-call/g1")));
        clock.advance(CallResumption::kPollInterval * CallResumption::kMaxAttempts);
        // The last poll only schedules the push, so the route is still pending until kPushDelay
        // has passed too.
        QVERIFY(resumption.pendingRoute());
        clock.advance(CallResumption::kPushDelay);
        QCOMPARE(resumption.pendingRoute(), std::nullopt);
    }
};

// Supplies main() with an application object, which the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
