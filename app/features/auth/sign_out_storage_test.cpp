// Sign-out through the registered services, then a restart: what it wipes and what it keeps on
// disk (the caches, the message caches, the unsent messages and the contact keys go; the drafts
// stay). The sign-out and the PIN lock's wipe against the dev server: the session ends there and no
// message text stays in any file of the profile.
#include "app/core/di/account_steps.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/canary_scan.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/domain/i_auth_repository.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/startup/composition_root.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

QCoro::Task<bool> completed(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

}  // namespace

class SignOutStorageTest : public QObject {
    Q_OBJECT

private slots:
    void signOutWipesTheAccountsDataAndKeepsTheDrafts()
    {
        sl().reset();
        freshAppDataDirectory();
        auto boxes = std::make_shared<BoxStore>();
        boxes->useApplicationSupportDirectory();
        auto store = std::make_shared<MemorySecureStorage>();
        MemorySecureStorage* secrets = store.get();
        // The stores the composition root would make, replaced by the test's own.
        sl().registerSingleton<BoxStore>(boxes);
        sl().registerSingleton<SecureStorage>(store);
        TestAppContext app;
        QVERIFY(run(completed(setupDependencies(app.context()))).value);

        const QStringList wiped = {
            "profile_cache",      "kyc_cache",     "tenant_cache",     "sumsub_cache", "messenger_conversations",
            "messenger_messages", "mesh_messages", "pending_messages", "mesh_contacts"};
        for (const QString& name : wiped)
            (*boxes).openBox(name).putText("k", "v");
        (*boxes).openBox("message_drafts").putText("conv-1", "half a sentence");
        secrets->entries = {{"access_token", jwtWith({{"sub", "u-1"}})},
                            {"refresh_token", "r"},
                            {"user_id", "u-1"},
                            {"pin_hash", "h"},
                            {"onboarding_seen", "true"}};

        // Nothing listens at the compiled-in server here: the server call fails at once and is ignored.
        QVERIFY(run(completed(sl().ref<IAuthRepository>().logout())).value);

        (*boxes).closeAll();
        for (const QString& name : wiped)
            QVERIFY2((*boxes).openBox(name).keys().isEmpty(), qPrintable(name));
        QCOMPARE((*boxes).openBox("message_drafts").getText("conv-1"), QStringLiteral("half a sentence"));
        QCOMPARE(secrets->entries, (QMap<QString, QString>{{"user_id", "u-1"}, {"biometric_enabled", "false"}}));
    }

    void sessionEndsAndNoMessageTextStays_data()
    {
        QTest::addColumn<bool>("pinWipe");
        QTest::newRow("five wrong PINs") << true;
        QTest::newRow("sign-out") << false;
    }

    // The wipe the PIN lock runs, and the sign-out: the server ends the session (the refresh token
    // no longer refreshes), no text of a cached or unsent message is in any file of the profile,
    // and the wipe also drops a consent request kept for after the next sign-in.
    void sessionEndsAndNoMessageTextStays()
    {
        QFETCH(bool, pinWipe);
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        sl().reset();
        const QString profile = freshAppDataDirectory();
        auto boxes = std::make_shared<BoxStore>();
        boxes->useApplicationSupportDirectory();
        auto store = std::make_shared<MemorySecureStorage>();
        sl().registerSingleton<BoxStore>(boxes);
        sl().registerSingleton<SecureStorage>(store);
        TestAppContext app;
        QVERIFY(run(completed(setupDependencies(app.context()))).value);
        // The account calls go to the dev server; everything else is the app's own.
        RestClientFixture::Options options;
        options.tokenStore = std::make_shared<SecureAuthTokenStore>(sl().ref<SecureStorageService>());
        RestClientFixture rest(server.baseUrl().toString(), Clock::system(), options);
        sl().unregister<AuthRemoteDataSource>();
        sl().registerSingleton<AuthRemoteDataSource>(std::make_shared<AuthRemoteDataSource>(*rest.dio));

        const DevServer::Tokens demo = server.demo();
        QVERIFY(
            run(completed(sl().ref<AuthRepositoryImpl>().acceptTokens({demo.accessToken, demo.refreshToken}))).value);
        const QString canary = QStringLiteral("canary-5b1f0e meet at the north gate");
        MessageEntity message;
        message.id = "m1";
        message.conversationId = "c1";
        message.senderId = demo.userId;
        message.content = canary;
        message.sentAt = Instant::fromUtc(2026, 1, 1, 12);
        ConversationEntity conversation;
        conversation.id = "c1";
        conversation.participantIds = {demo.userId, "u-2"};
        conversation.type = "DIRECT";
        conversation.lastMessageContent = canary;
        MessengerCacheService& cache = sl().ref<MessengerCacheService>();
        cache.saveConversations({conversation});
        cache.saveMessages("c1", {message});
        cache.appendMessage("c1", message);
        cache.flush();
        PendingMessageRecord unsent;
        unsent.conversationId = "c1";
        unsent.content = canary + " (unsent)";
        unsent.sentAt = message.sentAt;
        unsent.senderId = demo.userId;
        sl().ref<PendingMessageService>().save("temp_1", unsent);
        QVERIFY(!testing::filesHolding(profile, canary.toUtf8()).isEmpty());
        store->entries.insert(SecureStorageOAuthPending::kKey,
                              QStringLiteral("{\"uri\":\"zorvaid://oauth\",\"savedAt\":\"2026-01-01T12:00:00\"}"));

        if (pinWipe)
            QVERIFY(run(completed(sl().ref<AuthRepositoryImpl>().wipeAccount())).value);
        else
            QVERIFY(run(completed(sl().ref<IAuthRepository>().logout())).value);

        QCOMPARE(testing::filesHolding(profile, canary.toUtf8()), QStringList());
        const QJsonArray logouts = server.journal("/auth/logout");
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts.first().toObject().value("headers").toObject().value("Authorization").toString(),
                 "Bearer " + demo.accessToken);
        QCOMPARE(server.request("POST", "/auth/refresh", {{"refreshToken", demo.refreshToken}}).status, 401);
        QCOMPARE(store->entries.contains(SecureStorageOAuthPending::kKey), !pinWipe);
        QVERIFY(!store->entries.contains("refresh_token"));
        sl().reset();
    }
};

QTEST_GUILESS_MAIN(SignOutStorageTest)
#include "sign_out_storage_test.moc"
