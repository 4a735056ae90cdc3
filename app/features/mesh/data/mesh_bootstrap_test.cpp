// The mesh start after sign-in and its stop at sign-out, with the locator the app uses.
#include "app/core/di/service_locator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/mesh/data/mesh_bootstrap.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <QCoroTask>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { logLines() << message; }

}  // namespace

class MeshBootstrapTest : public QObject {
    Q_OBJECT

    ServiceLocator locator_;
    MemorySecureStorage memory_;
    MemorySecureStorage* store_ = &memory_;
    MeshTransportDesktopStub desktopTransport_;

private slots:
    void init()
    {
        locator_.reset();
        memory_ = MemorySecureStorage();
        store_ = &memory_;
        locator_.registerSingleton<SecureStorageService>(std::make_shared<SecureStorageService>(memory_));
        locator_.registerLazySingleton<MeshMessagingService>([this] {
            return std::make_shared<MeshMessagingService>(desktopTransport_, MeshStaticKeyPair::fromBuildSettings());
        });
        locator_.registerLazySingleton<MeshStatusBloc>([] { return std::make_shared<MeshStatusBloc>(); });
        logLines().clear();
        qInstallMessageHandler(&capture);
    }

    void cleanup() { qInstallMessageHandler(nullptr); }

    void startsOnlyWithAReadableToken_data()
    {
        QTest::addColumn<QString>("token");  // "-" for none stored
        QTest::addColumn<QString>("line");   // the log line, or empty when the mesh starts
        QTest::newRow("no token") << "-"
                                  << "[mesh-boot] no cached token, skipping startup bootstrap";
        QTest::newRow("empty token") << ""
                                     << "[mesh-boot] no cached token, skipping startup bootstrap";
        QTest::newRow("not a JWT") << "opaque"
                                   << "[mesh-boot] could not decode userId from cached JWT";
        QTest::newRow("no sub") << jwtWith({{"exp", 1}}) << "[mesh-boot] could not decode userId from cached JWT";
        QTest::newRow("signed in") << jwtWith({{"sub", "u-1"}}) << "";
    }

    void startsOnlyWithAReadableToken()
    {
        QFETCH(QString, token);
        QFETCH(QString, line);
        if (token != "-")
            store_->entries.insert("access_token", token);
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_));
        const bool started = line.isEmpty();
        if (!started)
            QVERIFY2(logLines().contains(line), qPrintable(logLines().join('\n')));
        QCOMPARE(locator_.ref<MeshStatusBloc>().state().running, started);
        QCOMPARE(locator_.ref<MeshMessagingService>().isRunning(), started);
        if (started)
            QCOMPARE(locator_.ref<MeshMessagingService>().serviceName(), QStringLiteral("zorva-mesh-u-1"));
    }

    // The built-in key pair is all zeros: harmless where no peer can be reached, refused where one can.
    void startsOnlyWithAKeyPairWherePeersAreReachable_data()
    {
        QTest::addColumn<bool>("reachesPeers");
        QTest::addColumn<bool>("ownKeys");
        QTest::addColumn<bool>("started");
        QTest::newRow("desktop stand-in, built-in zeros") << false << false << true;
        QTest::newRow("real link, built-in zeros") << true << false << false;
        QTest::newRow("real link, own keys") << true << true << true;
    }

    void startsOnlyWithAKeyPairWherePeersAreReachable()
    {
        QFETCH(bool, reachesPeers);
        QFETCH(bool, ownKeys);
        QFETCH(bool, started);
        struct ReachingTransport final : MeshTransport {
            bool reachesPeers() const override { return true; }
            QCoro::Task<> start(DeviceInfo) override { co_return; }
            QCoro::Task<> send(PeerId, QByteArray) override { co_return; }
            QCoro::Task<> sendDatagram(PeerId, QByteArray) override { co_return; }
            QCoro::Task<> dispose() override { co_return; }
        } reaching;
        const MeshStaticKeyPair builtIn = MeshStaticKeyPair::fromBuildSettings();
        QVERIFY(builtIn.isUnusable());
        QCOMPARE(builtIn.privateKey, QByteArray(32, '\0'));
        MeshStaticKeyPair keys = builtIn;
        if (ownKeys)
            keys = MeshStaticKeyPair{QByteArray(32, '\x11'), QByteArray(32, '\x22')};
        MeshMessagingService service(reachesPeers ? static_cast<MeshTransport&>(reaching) : desktopTransport_, keys);
        service.start("zorva-mesh-u-1");
        QCOMPARE(service.isRunning(), started);
        QCOMPARE(logLines().contains("[mesh] not starting: the device's static key pair is not set"), !started);
    }

    void signOutDisposesAndUnregistersForGood()
    {
        store_->entries.insert("access_token", jwtWith({{"sub", "u-1"}}));
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_));
        const auto service = locator_.get<MeshMessagingService>();
        QCoro::waitFor(teardownMeshOnLogout(locator_));
        QVERIFY(service->isDisposed());
        QVERIFY(!locator_.isRegistered<MeshMessagingService>());
        QVERIFY(!locator_.ref<MeshStatusBloc>().state().running);

        // The next sign-in of the run finds no messaging service and says so; the status still runs.
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_));
        QVERIFY(logLines().contains("[mesh-boot] MeshMessagingService not registered"));
        QVERIFY(locator_.ref<MeshStatusBloc>().state().running);
        // A second sign-out without the service is no failure.
        QCoro::waitFor(teardownMeshOnLogout(locator_));
        QVERIFY(!locator_.ref<MeshStatusBloc>().state().running);
    }
};

QTEST_GUILESS_MAIN(MeshBootstrapTest)
#include "mesh_bootstrap_test.moc"
