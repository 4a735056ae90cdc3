// The signed-in account's services across a sign-out and the next sign-in, through the real
// composition over boxes in a fresh directory: the first account's objects are destroyed and the
// second account sees none of its conversations, drafts, unsent messages or calendar events.
#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/calendar/domain/i_calendar_repository.h"
#include "app/features/contacts/domain/i_contacts_repository.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/startup/composition_root.h"

#include <QTest>

#include <optional>

using namespace zorva;
using namespace zorva::testing;

namespace {

QCoro::Task<bool> completed(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

void signIn(const QString& userId)
{
    AuthTokens tokens{jwtWith({{"sub", userId}}), QStringLiteral("refresh-") + userId};
    QVERIFY(run(completed(sl().get<AuthRepositoryImpl>()->acceptTokens(tokens))).value);
}

// The calendar events the account's repository shows: its first list, which waits for the store's
// read begun when the account opened.
QStringList shownEvents()
{
    std::optional<QStringList> titles;
    auto listening =
        sl().ref<ICalendarRepository>().watchAll()->listen([&titles](const QList<CalendarEventEntity>& events) {
            if (titles)
                return;
            titles.emplace();
            for (const CalendarEventEntity& e : events)
                *titles << e.title;
        });
    QTest::qWaitFor([&titles] { return titles.has_value(); }, 30000);
    return titles.value_or(QStringList{QStringLiteral("(no list)")});
}

// The conversations the messenger state holder shows once it has read its cache; the server call
// after it fails here (nothing listens at the compiled-in address) and changes nothing.
std::vector<ConversationEntity> shownConversations(MessengerBloc& messenger)
{
    messenger.add(LoadConversations{});
    QTest::qWaitFor([&messenger] { return !messenger.state().isLoading; }, 10000);
    return messenger.conversations();
}

}  // namespace

class AccountScopeTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        freshAppDataDirectory();
        sl().reset();
    }
    void cleanup() { sl().reset(); }

    void signOutDestroysTheAccountAndTheNextOneSeesNothingOfIt()
    {
        TestAppContext app;
        QVERIFY(run(completed(setupDependencies(app.context()))).value);
        // No session is stored: nobody is signed in, so no account service exists yet.
        QVERIFY(sl().scopeName() != QLatin1String(kAccountScope));
        QVERIFY(!sl().isRegistered<IMessengerRepository>());

        signIn("u-ann");
        QCOMPARE(sl().scopeName(), QString::fromLatin1(kAccountScope));
        // The sign-in runs the account's saved-messages migration (no older store: marked done).
        QTRY_COMPARE(QCoro::waitFor(sl().ref<SecureStorageService>().read(QStringLiteral("saved_migrated_v1"))),
                     std::optional<QString>(QStringLiteral("true")));
        const std::weak_ptr<SessionsBloc> sessions = sl().get<SessionsBloc>();
        QCOMPARE(sl().get<SessionsBloc>(), sessions.lock());
        ConversationEntity chat;
        chat.id = QStringLiteral("c-ann-bob");
        chat.participantIds = {QStringLiteral("u-ann"), QStringLiteral("u-bob")};
        sl().ref<MessengerCacheService>().saveConversations({chat});
        sl().ref<MessageDraftService>().saveDraft("u-ann", chat.id, "half a sentence");
        PendingMessageRecord unsent;
        unsent.conversationId = chat.id;
        unsent.content = QStringLiteral("see you");
        sl().ref<PendingMessageService>().save("tmp-1", unsent);

        CalendarEventEntity event;
        event.title = QStringLiteral("Ann's dentist");
        event.startAt = Instant::fromUtc(2026, 12, 16, 7);
        QVERIFY(run(sl().ref<ICalendarRepository>().create(event)).value);
        sl().ref<BoxStore>().openedBox("calendar_cache").put("list", QJsonArray{QJsonObject{{"title", "cached"}}});
        QCOMPARE(shownEvents(), QStringList{"Ann's dentist"});

        std::weak_ptr<MessengerBloc> messenger = sl().get<MessengerBloc>();
        QCOMPARE(shownConversations(*messenger.lock()).size(), size_t(1));
        const std::weak_ptr<IMessengerRepository> repository = sl().get<IMessengerRepository>();
        const std::weak_ptr<MessengerRemoteDataSource> remote = sl().get<MessengerRemoteDataSource>();
        const std::weak_ptr<IContactsRepository> contacts = sl().get<IContactsRepository>();

        std::shared_ptr<AuthBloc> account = sl().get<AuthBloc>();
        account->add(LogoutRequested{});
        QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<AuthLoggedOut>(account->state()), 10000);
        QVERIFY(repository.expired());
        QVERIFY(messenger.expired());
        QVERIFY(remote.expired());
        QVERIFY(contacts.expired());
        // Until the next sign-in no account service can be looked up, not even made afresh.
        QVERIFY(sl().scopeName() != QLatin1String(kAccountScope));
        QVERIFY(!sl().isRegistered<MessengerBloc>());
        QVERIFY(!sl().isRegistered<IMessengerRepository>());
        QVERIFY(!sl().isRegistered<MessengerRemoteDataSource>());
        QVERIFY(!sl().isRegistered<IContactsRepository>());
        QVERIFY(!sl().isRegistered<SessionsBloc>());
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, sl().get<IMessengerRepository>());

        signIn("u-bob");
        // The sessions list of the first account went with it; the second gets its own holder.
        const std::shared_ptr<SessionsBloc> secondSessions = sl().get<SessionsBloc>();
        QVERIFY(secondSessions);
        QVERIFY(sessions.expired());
        QVERIFY(std::holds_alternative<SessionsInitial>(secondSessions->state()));
        const std::shared_ptr<MessengerBloc> next = sl().get<MessengerBloc>();
        QVERIFY(shownConversations(*next).empty());
        QVERIFY(next->state().nextCursors.empty());
        QVERIFY(sl().ref<PendingMessageService>().getAll().isEmpty());
        QCOMPARE(sl().ref<MessageDraftService>().getDraft("u-bob", chat.id), std::nullopt);
        QVERIFY(shownEvents().isEmpty());
        QCOMPARE(sl().ref<BoxStore>().openedBox("calendar_cache").length(), 0);
        QVERIFY(sl().get<IMessengerRepository>());
    }

    // A session kept from the last run is signed in from the start: the account scope is open
    // before anything of the signed-in app asks for it.
    void aStoredSessionOpensTheAccountAtStartUp()
    {
        TestAppContext app;
        QVERIFY(run(completed(setupDependencies(app.context()))).value);
        signIn("u-ann");
        sl().reset();

        QVERIFY(run(completed(setupDependencies(app.context()))).value);
        QCOMPARE(sl().scopeName(), QString::fromLatin1(kAccountScope));
        QVERIFY(sl().get<MessengerBloc>());
        QVERIFY(sl().get<SessionsBloc>());
    }
};

QTEST_MAIN(AccountScopeTest)
#include "account_scope_test.moc"
