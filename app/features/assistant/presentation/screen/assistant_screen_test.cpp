#include "app/features/assistant/presentation/screen/assistant_screen.h"

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;

// The screen's own behaviour around its controller: what it shows before and after its first
// frame, and its animations only while it is shown.
class AssistantScreenTest : public QObject {
    Q_OBJECT
private slots:
    void connectsAfterTheFirstFrameAndAnimatesOnlyWhileShown()
    {
        FakeClock clock;
        // Nothing answers here: the screen is looked at without a server.
        testing::RestClientFixture rest(QStringLiteral("http://127.0.0.1:9"), clock);
        AssistantChatApi api(*rest.dio);
        QWidget window;
        ThemeController::attach(&window, ThemeMode::Light);
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(QStringLiteral("en"));
        LocalizationScope::attach(&window, *scope);
        auto* layout = new QVBoxLayout(&window);
        AssistantScreen::Services services;
        services.controller.clock = &clock;
        services.controller.chatApi = &api;
        auto* screen = new AssistantScreen(services, &window);
        layout->addWidget(screen);
        QCOMPARE(screen->shownView(), QStringLiteral("idle"));

        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(screen->animationsRunning());
        // Without a signed-in user the connect fails at once, and says why.
        QTRY_COMPARE(screen->shownView(), QStringLiteral("error"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("assistantErrorText"))->text(),
                 QStringLiteral("Not authenticated"));

        window.hide();
        QVERIFY(!screen->animationsRunning());
        window.show();
        QVERIFY(screen->animationsRunning());
    }
};

QTEST_MAIN(AssistantScreenTest)
#include "assistant_screen_test.moc"
