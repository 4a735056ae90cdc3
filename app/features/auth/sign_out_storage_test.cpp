// Sign-out through the registered services, then a restart: what it wipes and what it keeps on
// disk (the caches, the message caches, the unsent messages and the contact keys go; the drafts
// stay).
#include "app/core/api/api_test_support.h"
#include "app/core/di/service_locator.h"
#include "app/core/di/setup_dependencies.h"
#include "app/core/storage/box/box_store.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/domain/i_auth_repository.h"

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
        QStandardPaths::setTestModeEnabled(true);
        BoxStore::instance().closeAll();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        BoxStore::instance().useApplicationSupportDirectory();
        auto store = std::make_unique<MemorySecureStorage>();
        MemorySecureStorage* secrets = store.get();
        SecureStorage::setInstance(std::move(store));
        QVERIFY(run(completed(setupDependencies())).value);

        const QStringList wiped = {"profile_cache", "kyc_cache", "tenant_cache", "sumsub_cache",
                                   "messenger_conversations", "messenger_messages", "mesh_messages",
                                   "pending_messages", "mesh_contacts"};
        for (const QString& name : wiped)
            BoxStore::instance().openBox(name).putText("k", "v");
        BoxStore::instance().openBox("message_drafts").putText("conv-1", "half a sentence");
        secrets->entries = {{"access_token", jwtWith({{"sub", "u-1"}})}, {"refresh_token", "r"}, {"user_id", "u-1"},
                            {"pin_hash", "h"}, {"onboarding_seen", "true"}};

        // Nothing listens at the compiled-in server here: the server call fails at once and is ignored.
        QVERIFY(run(completed(sl().ref<IAuthRepository>().logout())).value);

        BoxStore::instance().closeAll();
        for (const QString& name : wiped)
            QVERIFY2(BoxStore::instance().openBox(name).keys().isEmpty(), qPrintable(name));
        QCOMPARE(BoxStore::instance().openBox("message_drafts").getText("conv-1"), QStringLiteral("half a sentence"));
        QCOMPARE(secrets->entries, (QMap<QString, QString>{{"user_id", "u-1"}, {"biometric_enabled", "false"}}));
    }
};

QTEST_GUILESS_MAIN(SignOutStorageTest)
#include "sign_out_storage_test.moc"
