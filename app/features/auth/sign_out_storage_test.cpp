// Sign-out through the registered services, then a restart: what it wipes and what it keeps on
// disk (the caches, the message caches, the unsent messages and the contact keys go; the drafts
// stay).
#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/domain/i_auth_repository.h"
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
};

QTEST_GUILESS_MAIN(SignOutStorageTest)
#include "sign_out_storage_test.moc"
