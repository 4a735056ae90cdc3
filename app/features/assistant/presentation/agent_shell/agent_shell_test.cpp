/*
 * Drives the agent shell's screen through its real bloc and client against a local development
 * server, and checks what the user would see and what the server received. Each test builds its
 * own screen, submits goals with the Return key and waits on visible conditions while the event
 * loop runs. The device's permission answer comes from granted_, which the tests change between
 * checks. The last test skips the screen and calls the client directly.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/features/assistant/presentation/agent_shell/agent_shell_home_screen.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QVBoxLayout>

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

class AgentShellTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared in the order they are built, each on top of the one before, so at destruction the
    // agent goes first and the clock last.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<AgentClient> agent_;
    // What the device answers to the notification-access check; none: the check fails.
    std::optional<bool> granted_;
    int checks_ = 0;

    // The check reads granted_ each time it is called, so a test can change the device's answer
    // after the screen exists.
    std::unique_ptr<AgentShellHomeScreen> makeScreen()
    {
        AgentShellServices services;
        services.agent = agent_;
        services.clock = clock_.get();
        services.isNotificationAccessGranted = [this]() -> QCoro::Task<bool> {
            ++checks_;
            // The co_return below makes this lambda a coroutine, so the exception is raised at the
            // caller's await and not by the call itself.
            if (!granted_)
                throw std::runtime_error("no listener");
            co_return *granted_;
        };
        services.openNotificationAccessSettings = []() -> QCoro::Task<> { co_return; };
        auto screen = std::make_unique<AgentShellHomeScreen>(services);
        (new LocalizationScope(screen.get()))->setLocale(QStringLiteral("en"));
        screen->resize(800, 600);
        // isVisible is true only inside a shown window, so the banner and error checks depend on
        // this.
        screen->show();
        return screen;
    }

    void submit(AgentShellHomeScreen& screen, const QString& text)
    {
        screen.input()->setText(text);
        QTest::keyClick(screen.input(), Qt::Key_Return);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Runs before each test function and each data row. The server stays up for the whole class,
    // so it is reset here; the token is minted after that reset.
    void init()
    {
        server_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        rest_->tokens->access = server_.mintTokens().accessToken;
        agent_ = std::make_shared<AgentClient>(rest_->dio->rawClient());
        granted_.reset();
        checks_ = 0;
    }

    // The banner shows only while the device says no; a failing check (the desktop) shows none,
    // and the check on returning to the foreground updates it.
    void bannerFollowsTheAccessCheck()
    {
        auto failing = makeScreen();
        // That something stays hidden cannot be waited for as a condition, so the failing check
        // simply gets a little time to finish.
        QTest::qWait(20);
        QVERIFY(!failing->banner()->isVisible());

        // Set before the screen is made, because the constructor already asks.
        granted_ = false;
        auto screen = makeScreen();
        QVERIFY(QTest::qWaitFor([&] { return screen->banner()->isVisible(); }, 2000));
        granted_ = true;
        // Calls the method that the return to the foreground calls, without changing the
        // application's state.
        screen->checkPermission();
        QVERIFY(QTest::qWaitFor([&] { return !screen->banner()->isVisible(); }, 2000));
    }

    // A goal goes to the agent and its answer comes back; while it runs the input is off and
    // "Thinking…" is the last row; the next goal continues the agent's conversation.
    void runsGoalsAsAConversation()
    {
        auto screen = makeScreen();
        // A blank goal must leave no request in the journal and keep its spaces in the field.
        submit(*screen, "   ");
        QCOMPARE(server_.journal("/agent/run").size(), 0);
        QCOMPARE(screen->input()->text(), QStringLiteral("   "));

        // The delayed answer holds the run open while the busy state is examined.
        server_.delay("/agent/run", 300, 1);
        submit(*screen, "  ping  ");
        // These checks follow the key press without waiting, so they also require that the busy
        // state is drawn before the run first suspends.
        QCOMPARE(screen->input()->text(), QString());
        QVERIFY(!screen->input()->isEnabled());
        QVERIFY(!screen->sendButton()->isEnabled());
        QCOMPARE(screen->rowTexts(), (QStringList{"ping", "Thinking…"}));
        QVERIFY(QTest::qWaitFor([&] { return screen->input()->isEnabled(); }, 5000));
        QCOMPARE(screen->rowTexts(), (QStringList{"ping", "echo: ping"}));

        submit(*screen, "pong");
        // Four rows alone would prove nothing: during the run they are "ping", "echo: ping",
        // "pong" and "Thinking…". The enabled input tells that the answer has replaced the last
        // one.
        QVERIFY(QTest::qWaitFor([&] { return screen->rowTexts().size() == 4 && screen->input()->isEnabled(); }, 5000));
        const QJsonArray runs = server_.journal("/agent/run");
        QCOMPARE(runs.size(), 2);
        const QString first = screen->bloc().state().conversationId.value_or(QString());
        QVERIFY(!first.isEmpty());
        // The first request leaves the conversation key out altogether instead of sending it
        // empty.
        QCOMPARE(runs[0].toObject().value("keys").toArray(), (QJsonArray{"goal"}));
        QCOMPARE(runs[1].toObject().value("body").toObject().value("conversationId").toString(), first);
        QCOMPARE(runs[1].toObject().value("keys").toArray(), (QJsonArray{"goal", "conversationId"}));
    }

    // An empty final text reads "(empty response)"; a run that names no conversation keeps the
    // earlier one; an empty answer is a failed run shown under the input.
    void answersOfEveryShape()
    {
        auto screen = makeScreen();
        submit(*screen, "one");
        QVERIFY(QTest::qWaitFor([&] { return screen->rowTexts().size() == 2 && screen->input()->isEnabled(); }, 5000));
        const auto first = screen->bloc().state().conversationId;

        // This answer has no conversationId, so the state must keep the one from the first run.
        server_.scriptAnswer("/agent/run", 200,
                             QJsonObject{{"finalText", ""}, {"toolCalls", QJsonArray{}}, {"aborted", false}});
        submit(*screen, "two");
        QVERIFY(QTest::qWaitFor([&] { return screen->rowTexts().size() == 4 && screen->input()->isEnabled(); }, 5000));
        QCOMPARE(screen->rowTexts().last(), QStringLiteral("(empty response)"));
        QCOMPARE(screen->bloc().state().conversationId, first);

        // With no body given the answer cannot be decoded. The message under the input must name
        // the missing field, and the user's own row must remain last once the thinking row is
        // gone.
        server_.scriptAnswer("/agent/run", 200);
        submit(*screen, "three");
        QVERIFY(QTest::qWaitFor([&] { return screen->errorLabel()->isVisible(); }, 5000));
        QVERIFY(screen->errorLabel()->text().contains("finalText"));
        QCOMPARE(screen->rowTexts().last(), QStringLiteral("three"));
        QVERIFY(screen->input()->isEnabled());

        // The next run clears the error.
        submit(*screen, "four");
        // The error disappears as soon as the run starts; the enabled input shows that the run has
        // also ended without a new one.
        QVERIFY(
            QTest::qWaitFor([&] { return !screen->errorLabel()->isVisible() && screen->input()->isEnabled(); }, 5000));
    }

    // The bubbles take the theme's colours, light and dark (ZORVA_SCREENSHOT_DIR keeps a picture of
    // each, banner and a conversation included).
    void followsTheTheme_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << ThemeMode::Light;
        QTest::newRow("dark") << ThemeMode::Dark;
    }

    void followsTheTheme()
    {
        QFETCH(ThemeMode, mode);
        granted_ = false;
        QWidget window;
        ThemeController::attach(&window, mode);
        (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        AgentShellServices services;
        services.agent = agent_;
        services.clock = clock_.get();
        // Has no failing branch, so granted_ must hold a value before the screen is built.
        services.isNotificationAccessGranted = [this]() -> QCoro::Task<bool> { co_return *granted_; };
        // Built without a parent and then added to the window by the layout, so it gets the
        // window's texts and colours only after construction. The window then owns it.
        auto* screen = new AgentShellHomeScreen(services);
        layout->addWidget(screen);
        window.resize(900, 640);
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return screen->banner()->isVisible(); }, 2000));
        submit(*screen, "Summarise my day");
        QVERIFY(QTest::qWaitFor([&] { return screen->rowTexts().size() == 2 && screen->input()->isEnabled(); }, 5000));
        // The long delay keeps the thinking row in place while the colours are checked and the
        // picture is taken.
        server_.delay("/agent/run", 2000, 1);
        submit(*screen, "And tomorrow?");
        QCOMPARE(screen->rowTexts().last(), QStringLiteral("Thinking…"));
        const QColor primary =
            mode == ThemeMode::Dark ? AppColorsExtension::dark().primary : AppColorsExtension::light().primary;
        // The first bubble is the user's goal, which is filled with the primary colour. The style
        // sheet holds the colour in the same alpha-first form that is searched for here.
        const auto bubbles = screen->findChildren<QLabel*>(QStringLiteral("agentShellBubble"));
        QVERIFY(bubbles.first()->styleSheet().contains(primary.name(QColor::HexArgb)));
        const QString shots = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            // Lets the delayed scrolling and the painting happen before the window is captured.
            QTest::qWait(300);
            window.grab().save(QDir(shots).filePath(QStringLiteral("agent_shell_%1.png").arg(QTest::currentDataTag())));
        }
        // The delayed run finishes inside this test, while the window and its screen still exist.
        QVERIFY(QTest::qWaitFor([&] { return screen->input()->isEnabled(); }, 5000));
    }

    // The agent's failures are the transport's own, not the REST client's exception.
    void transportFailuresReachTheCaller()
    {
        server_.scriptAnswer("/agent/run", 503, QJsonObject{{"message", "busy"}});
        // The client is passed as a parameter, so the coroutine's frame shares ownership of it.
        // waitFor runs the event loop until the text is returned.
        auto out = QCoro::waitFor([](std::shared_ptr<AgentClient> agent) -> QCoro::Task<QString> {
            try {
                co_await agent->runAgent("x");
            } catch (const HttpFailure& failure) {
                // A failure that carries no response would read "http 0", so the expected text
                // also proves that the server's status arrived.
                co_return QStringLiteral("http %1").arg(failure.response() ? failure.response()->status : 0);
            } catch (const std::exception& other) {
                co_return QString::fromUtf8(other.what());
            }
            co_return QStringLiteral("no failure");
        }(agent_));
        QCOMPARE(out, QStringLiteral("http 503"));
    }
};

// Supplies the application object, which must exist before any widget is created.
QTEST_MAIN(AgentShellTest)
#include "agent_shell_test.moc"
