#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/global_redirect.h"
#include "app/core/router/shell_scope.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/conversations/conversations_module.h"
#include "app/features/conversations/presentation/screens/contact_requests_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_screen.h"
#include "app/features/conversations/presentation/screens/user_search_screen.h"
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/startup/composition_root.h"
#include "app/startup/zorva_id_app.h"

#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Signed in without a PIN, whatever the store holds: no request of these screens carries a token.
}  // namespace

// The signed-in frame of the real composition: its messenger link and every screen in it work on
// the messenger state holder of the shell, which is the locator's one instance and outlives it.
class SignedInShellTest : public QObject {
    Q_OBJECT

private slots:
    void screensTakeTheMessengerFromTheirShell()
    {
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        testing::FixedRedirectSession session;
        auto router = std::make_unique<AppRouter>(session);
        QVERIFY(run([](engine::AppContext& context, AppRouter* r) -> QCoro::Task<bool> {
                    co_await setupDependencies(context, nullptr, r);
                    // Signed in as the redirect session says: the sign-in opens the account.
                    co_await sl().ref<AccountSteps>().cleanup.openAccount();
                    co_return true;
                }(app.context(), router.get()))
                    .value);
        registerScreens(*router, sl(), nullptr);
        router->setShellFactory(
            [](AppRouter& r, QWidget* content) { return makeSignedInShell(r, content, sl(), Clock::system()); });
        auto root = std::make_unique<ZorvaIdApp>(*router, sl(), QStringLiteral("en"), ThemeMode::Light);

        // Two screens in one go: the messenger home under the contact requests.
        router->go(QStringLiteral("/dashboard/messenger/contacts"));
        router->start();
        QCoro::waitFor(router->settle());
        QVERIFY(qobject_cast<ContactRequestsScreen*>(router->currentPage()));
        QCOMPARE(router->shellStack().size(), 2);
        ShellScope* scope = router->shellScope();
        QVERIFY(scope);
        const std::shared_ptr<MessengerBloc> messenger = scope->get<MessengerBloc>();
        QCOMPARE(messenger, sl().get<MessengerBloc>());
        QCOMPARE(scope->get<AnalystBloc>(), sl().get<AnalystBloc>());
        QCOMPARE(scope->get<GroupsBloc>(), sl().get<GroupsBloc>());
        QCOMPARE(scope->get<ContactRequestsBloc>(), sl().get<ContactRequestsBloc>());
        QCOMPARE(ShellScope::of(router->currentPage()), scope);
        QVERIFY(router->view()->findChild<ShellMessengerLink*>());

        // Leaving for a full-window page closes nothing; the next shell hands out the same holder.
        router->go(QStringLiteral("/dashboard/profile/verify-email"));
        QCoro::waitFor(router->settle());
        QVERIFY(!router->hasShell());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!messenger->isClosed());
        router->go(QStringLiteral("/dashboard/messenger"));
        QCoro::waitFor(router->settle());
        QVERIFY(qobject_cast<ConversationsScreen*>(router->currentPage()));
        QCOMPARE(router->shellScope()->get<MessengerBloc>(), messenger);

        // Later screens of this shell never ask the locator.
        QVERIFY(sl().unregister<MessengerBloc>());
        router->push(QStringLiteral("/dashboard/messenger/search"));
        QCoro::waitFor(router->settle());
        QVERIFY(qobject_cast<UserSearchScreen*>(router->currentPage()));
        router->push(QStringLiteral("/dashboard/messenger/contacts?tab=incoming"));
        QCoro::waitFor(router->settle());
        QVERIFY(qobject_cast<ContactRequestsScreen*>(router->currentPage()));

        root.reset();
        router.reset();
        sl().reset();
    }
};

QTEST_MAIN(SignedInShellTest)
#include "signed_in_shell_test.moc"
