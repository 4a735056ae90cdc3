// The mesh start after sign-in and its stop at sign-out, with the locator the app uses: the logged
// steps, a failing step that lets the rest run, the token's "sub", a new messaging service per
// sign-in and this device's own key.
#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_bootstrap.h"
#include "app/features/mesh/data/mesh_device_key.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/voice/mesh_peer_eligibility_watcher.h"
#include "app/features/mesh/data/voice/mesh_voice_service.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// A link that cannot be started.
struct BrokenBootTransport final : MeshTransport {
    // With no peers reported as reachable, the refusal over a missing key pair cannot play a part,
    // and the failure seen is the one start throws.
    bool reachesPeers() const override { return false; }
    QCoro::Task<> start(DeviceInfo) override
    {
        // The co_return below is never reached, but it makes this function a coroutine. The error
        // is therefore kept in the task and rethrown where the service awaits it, as with a real
        // asynchronous failure.
        throw MeshError("radio off");
        co_return;
    }
    QCoro::Task<> send(PeerId, QByteArray) override { co_return; }
    QCoro::Task<> sendDatagram(PeerId, QByteArray) override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
};

// The lines expected for user "u-1", in the order in which a bootstrap writes them.
const QString kBootStart = QStringLiteral("[mesh-boot] start userId=u-1");
const QString kReRegistered = QStringLiteral("[mesh-boot] DeviceKeySyncService re-registered");
// Only the fixed start of the line, since the text of the exception follows it.
const QString kOwnDeviceFailed = QStringLiteral("[mesh-boot] registerOwnDevice failed: ");
const QString kMessagingOk = QStringLiteral("[mesh-boot] MeshMessagingService.start() ok for zorva-mesh-u-1");
const QString kBootRunning = QStringLiteral("[mesh-boot] MeshStatusBloc.markRunning(true) ok");

}  // namespace

class MeshBootstrapTest : public QObject {
    Q_OBJECT

    ServiceLocator locator_;
    MemorySecureStorage memory_;
    FakeClock clock_;
    std::unique_ptr<LogCapture> log_;

    // Inserting under the same name replaces an earlier token, so a second call switches the user.
    void signIn(const QString& sub) { memory_.entries.insert("access_token", jwtWith({{"sub", sub}})); }
    // The "[mesh-boot]" lines, from their tag on.
    QStringList bootLines() const
    {
        QStringList lines;
        // Cuts off whatever the log handler puts before the tag, so that lines can be compared as
        // a whole.
        for (const QString& line : log_->matching(QStringLiteral("[mesh-boot]")))
            lines << line.mid(line.indexOf(QStringLiteral("[mesh-boot]")));
        return lines;
    }

private slots:
    void init()
    {
        // The services of the previous test or row go first, before the memory their secure
        // storage refers to is replaced.
        locator_.reset();
        memory_ = MemorySecureStorage();
        log_ = std::make_unique<LogCapture>();
        locator_.registerSingleton<SecureStorageService>(std::make_shared<SecureStorageService>(memory_));
        auto key = std::make_shared<MeshDeviceKey>(locator_.ref<SecureStorageService>());
        // The key is loaded before it is registered, so the messaging factory finds a usable pair
        // at its first lookup and the bootstrap has no need to load it.
        QCoro::waitFor(key->load());
        locator_.registerSingleton<MeshDeviceKey>(key);
        // The stub stands for a platform without a mesh link: the messaging service starts over
        // it, but it reaches nobody.
        locator_.registerSingleton<MeshTransport>(std::make_shared<MeshTransportDesktopStub>());
        registerMeshMessagingService(locator_, clock_);
        // Neither DeviceKeysApiClient nor the voice services are registered here, which is why the
        // key sync step fails in these tests and the voice steps stay silent.
        locator_.registerLazySingleton<MeshStatusBloc>([] { return std::make_shared<MeshStatusBloc>(); });
    }

    void cleanup() { log_.reset(); }

    void startsOnlyWithAReadableToken_data()
    {
        QTest::addColumn<QString>("token");  // "-" for none stored
        QTest::addColumn<QString>("line");   // the log line, or empty when the mesh starts
        QTest::newRow("no token") << "-"
                                  << "[mesh-boot] no cached token, skipping startup bootstrap";
        QTest::newRow("empty token") << ""
                                     << "[mesh-boot] no cached token, skipping startup bootstrap";
        // No dots at all, so there is no payload to look into.
        QTest::newRow("not a JWT") << "opaque"
                                   << "[mesh-boot] could not decode userId from cached JWT";
        // Three parts as required, but the middle one does not decode to JSON.
        QTest::newRow("middle part not JSON") << "a.%%%.c"
                                              << "[mesh-boot] could not decode userId from cached JWT";
        // A readable payload that lacks only the subject.
        QTest::newRow("no sub") << jwtWith({{"exp", 1}}) << "[mesh-boot] could not decode userId from cached JWT";
        QTest::newRow("signed in") << jwtWith({{"sub", "u-1"}}) << "";
    }

    void startsOnlyWithAReadableToken()
    {
        QFETCH(QString, token);
        QFETCH(QString, line);
        // An absent entry and an empty one are separate rows because the bootstrap checks for them
        // separately, though both log the same line.
        if (token != "-")
            memory_.entries.insert("access_token", token);
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        const bool started = line.isEmpty();
        // The skipped cases must log exactly this one line, which shows that they returned before
        // runMeshBootstrap wrote its first.
        if (!started)
            QCOMPARE(bootLines(), QStringList{line});
        QCOMPARE(locator_.ref<MeshStatusBloc>().state().running, started);
        // For a skipped start this lookup is the first one and builds the service, which must then
        // report that it is not running.
        QCOMPARE(locator_.ref<MeshMessagingService>().isRunning(), started);
        // Only runMeshBootstrap registers this service, so its presence shows whether that
        // function was entered.
        QCOMPARE(locator_.isRegistered<DeviceKeySyncService>(), started);
    }

    void decodesTheSubject_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("sub");  // "-" for none
        // Base64url without padding, the form in which JWT parts are written.
        const auto b64 = [](const QByteArray& raw) {
            return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // The payload has 14 bytes, which encode to 20 characters with one '=' at the end; the
        // helper leaves 19.
        QTest::newRow("unpadded") << "h." + b64(R"({"sub":"u-42"})") + ".s"
                                  << "u-42";
        // This payload has 13 bytes and so ends in two '=' characters, which the decoder has to
        // accept too.
        QTest::newRow("padded") << "h."
                + QString::fromLatin1(QByteArray(R"({"sub":"u-4"})").toBase64(QByteArray::Base64UrlEncoding)) + ".s"
                                << "u-4";
        QTest::newRow("two parts") << "h." + b64(R"({"sub":"u"})") << "-";
        // The payload itself is good in this row and the one before, so only the number of parts
        // can be the reason for refusing it.
        QTest::newRow("four parts") << "h." + b64(R"({"sub":"u"})") + ".s.x"
                                    << "-";
        // A number is not turned into the text "7".
        QTest::newRow("sub is a number") << "h." + b64(R"({"sub":7})") + ".s"
                                         << "-";
        QTest::newRow("payload is an array") << "h." + b64("[1]") + ".s"
                                             << "-";
        // The byte 0xff cannot occur in UTF-8, so decoding the base64 works but reading the JSON
        // does not.
        QTest::newRow("payload not UTF-8 JSON") << "h." + b64("\xff\xfe") + ".s"
                                                << "-";
    }

    void decodesTheSubject()
    {
        QFETCH(QString, token);
        QFETCH(QString, sub);
        const std::optional<QString> decoded = _decodeSubFromJwt(token);
        // No row has "-" as a real subject, so it can stand for none here.
        QCOMPARE(decoded.value_or("-"), sub);
    }

    void desktopBootstrapLogsItsSteps()
    {
        signIn("u-1");
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        const QStringList lines = bootLines();
        // Five lines: start, key sync registered, own device failed, messaging started, status
        // set. The voice steps add nothing because their services are not registered.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], kBootStart);
        QCOMPARE(lines[1], kReRegistered);
        // The key sync factory asks for DeviceKeysApiClient first, which is not registered, so the
        // lookup throws before any service is built.
        QVERIFY2(lines[2].startsWith(kOwnDeviceFailed), qPrintable(lines[2]));
        QCOMPARE(lines[3], kMessagingOk);
        QCOMPARE(lines[4], kBootRunning);
        QVERIFY(locator_.ref<MeshStatusBloc>().state().running);
        // The service runs on this device's own key, never on zeros.
        const MeshStaticKeyPair& own = locator_.ref<MeshDeviceKey>().current();
        QVERIFY(!own.isUnusable());
        QCOMPARE(locator_.ref<MeshMessagingService>().localPeer(), PeerId(own.publicKey));
    }

    // Each row changes one step; the others still run and log.
    void aFailingStepLetsTheOthersRun_data()
    {
        // The number picks the case in the switch of the test below; the line is one that the
        // changed step must log.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("line");
        QTest::newRow("messaging cannot start") << 0 << "[mesh-boot] MeshMessagingService.start() failed: radio off";
        QTest::newRow("no messaging service") << 1 << "[mesh-boot] MeshMessagingService not registered";
        QTest::newRow("voice service registered") << 2 << "[mesh-boot] MeshVoiceService.start() ok";
        QTest::newRow("eligibility watcher registered") << 3 << "[mesh-boot] MeshPeerEligibilityWatcher.start() ok";
        // The exception text differs by locator, so only the fixed start of the line is given; the
        // check is for a contained text.
        QTest::newRow("no status holder") << 4 << "[mesh-boot] markRunning failed: ";
    }

    void aFailingStepLetsTheOthersRun()
    {
        QFETCH(int, change);
        QFETCH(QString, line);
        // These objects are captured by reference in the factories below and are used by the
        // services built from them, so they have to live until the locator is reset at the end.
        BrokenBootTransport broken;
        MeshTransportDesktopStub stub;
        QTemporaryDir dir;
        BoxStore boxes(dir.path());
        switch (change) {
        case 0:
            locator_.unregister<MeshMessagingService>();
            // The factory runs only during the bootstrap below. It takes the usable device key, so
            // the broken link is the only thing that can fail.
            locator_.registerLazySingleton<MeshMessagingService>([&] {
                return std::make_shared<MeshMessagingService>(broken, std::make_shared<ContactKeyStore>(),
                                                              locator_.ref<MeshDeviceKey>().current(), clock_);
            });
            break;
        case 1: locator_.unregister<MeshMessagingService>(); break;
        case 2:
            // Looked up in the voice step, after messaging has started, so the voice service is
            // built over the instance already running.
            locator_.registerLazySingleton<MeshVoiceService>([&] {
                return std::make_shared<MeshVoiceService>(locator_.ref<MeshMessagingService>(), stub, clock_,
                                                          [&] { return defaultMeshVoiceAudioEngine(clock_); });
            });
            break;
        case 3:
            // The watcher needs a real contact key store. Registering it does not let key sync
            // succeed, as the API client is still absent.
            locator_.registerSingleton<HiveContactKeyStore>(HiveContactKeyStore::open(boxes));
            locator_.registerLazySingleton<MeshPeerEligibilityWatcher>([&] {
                return std::make_shared<MeshPeerEligibilityWatcher>(stub, locator_.ref<HiveContactKeyStore>());
            });
            break;
        case 4: locator_.unregister<MeshStatusBloc>(); break;
        }
        signIn("u-1");
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        const QStringList lines = bootLines();
        QVERIFY2(log_->contains(line), qPrintable(lines.join('\n')));
        QCOMPARE(lines.first(), kBootStart);
        // The own-device step fails in each row, so this also shows that the steps after a failure
        // were reached.
        QVERIFY(log_->contains(kOwnDeviceFailed));
        // Without the status bloc the last line is the warning from markRunning instead.
        if (change != 4)
            QCOMPARE(lines.last(), kBootRunning);
        // The changed step has to be caught by its own handler; reaching the outer one would mean
        // that the remaining steps were skipped.
        QVERIFY(!log_->contains(QStringLiteral("outer catch")));
        locator_.reset();  // before the link and the boxes of this row go
    }

    void everySignInGetsANewMessagingService()
    {
        signIn("u-1");
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        // A shared pointer rather than a reference, so the first service can still be examined
        // after the teardown has removed it from the locator.
        const auto first = locator_.get<MeshMessagingService>();
        QVERIFY(first->isRunning());

        QCoro::waitFor(teardownMeshOnLogout(locator_, clock_));
        QVERIFY(first->isDisposed());
        QVERIFY(!locator_.ref<MeshStatusBloc>().state().running);
        // The replacement is registered by the teardown itself, before anyone signs in again.
        QVERIFY(locator_.isRegistered<MeshMessagingService>());

        signIn("u-2");
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        const auto second = locator_.get<MeshMessagingService>();
        // The first service is still held here, so its address cannot have been reused and
        // different pointers prove a different object.
        QVERIFY(second != first);
        QVERIFY(second->isRunning());
        // The name follows the new token, so nothing of the first user's start is carried over.
        QCOMPARE(second->serviceName(), QStringLiteral("zorva-mesh-u-2"));
        QVERIFY(locator_.ref<MeshStatusBloc>().state().running);
    }

    // Made at random once, kept in the secure store, the same after a restart; an unreadable
    // stored key is replaced.
    void theDeviceKeyIsItsOwnAndStays()
    {
        SecureStorageService& secure = locator_.ref<SecureStorageService>();
        // A copy, so the later comparisons do not depend on what the registered key object holds
        // by then.
        const MeshStaticKeyPair first = locator_.ref<MeshDeviceKey>().current();
        QVERIFY(!first.isUnusable());
        // The two halves belong together: the public key is recomputed from the private one with
        // X25519.
        QCOMPARE(first.publicKey, mesh_crypto::x25519PublicKey(first.privateKey));
        QVERIFY(memory_.entries.contains(MeshDeviceKey::kStorageKey));

        // A second object over the same secure store has only the stored entry in common with the
        // first, as after a restart of the app.
        MeshDeviceKey restarted(secure);
        QCOMPARE(QCoro::waitFor(restarted.load()).publicKey, first.publicKey);

        // An empty store of its own stands for another device, which has to arrive at a different
        // key.
        MemorySecureStorage other;
        SecureStorageService otherSecure(other);
        MeshDeviceKey elsewhere(otherSecure);
        QVERIFY(QCoro::waitFor(elsewhere.load()).publicKey != first.publicKey);

        // Overwrites the good key, so the next load finds an entry that is present but unreadable.
        memory_.entries.insert(MeshDeviceKey::kStorageKey, "not a key");
        MeshDeviceKey repaired(secure);
        const MeshStaticKeyPair fresh = QCoro::waitFor(repaired.load());
        QVERIFY(!fresh.isUnusable());
        // The old key cannot be recovered from the overwritten entry, so the replacement is a new
        // pair and the device's public key changes.
        QVERIFY(fresh.publicKey != first.publicKey);
    }

    // A service over a link that reaches peers refuses the empty pair it gets without a device key.
    void noDeviceKeyMeansNoStartWherePeersAreReachable()
    {
        // It does not override reachesPeers, so the answer of the base class applies; the refusal
        // checked below depends on that answer being true.
        struct ReachingTransport final : MeshTransport {
            QCoro::Task<> start(DeviceInfo) override { co_return; }
            QCoro::Task<> send(PeerId, QByteArray) override { co_return; }
            QCoro::Task<> sendDatagram(PeerId, QByteArray) override { co_return; }
            QCoro::Task<> dispose() override { co_return; }
        };
        // Both are swapped before anything has looked up the messaging service, so its lazy
        // factory sees the new link and finds no device key.
        locator_.unregister<MeshDeviceKey>();
        locator_.unregister<MeshTransport>();
        locator_.registerSingleton<MeshTransport>(std::make_shared<ReachingTransport>());
        signIn("u-1");
        QCoro::waitFor(runMeshBootstrapIfAuthenticated(locator_, clock_));
        QVERIFY(!locator_.ref<MeshMessagingService>().isRunning());
        // The log line is checked as well, because a service that failed to start for some other
        // reason would also not be running.
        QVERIFY(log_->contains(QStringLiteral("[mesh] not starting: the device's static key pair is not set")));
    }
};

QTEST_GUILESS_MAIN(MeshBootstrapTest)
#include "mesh_bootstrap_test.moc"
