// Key sync against the dev server, which signs the certificates it is seeded with using an independent
// Ed25519 implementation, into a real box file and the in-memory known-device table.
#include "app/core/api/http_types.h"
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/device_key_sync_service.h"
#include "app/features/mesh/data/device_keys_api_client.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/testing/in_process_mesh_transport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Repeats one byte over the whole key, which makes its hexadecimal text predictable:
// syncKey('\x02') is "02" 32 times, and the logs show it as 020202020202.
PeerId syncKey(char fill) { return PeerId(QByteArray(PeerId::kSize, fill)); }

// A 32-byte Ed25519 seed in hexadecimal, one per contact key the tests use.
QString seedHex(char fill) { return QString::fromLatin1(QByteArray(32, fill).toHex()); }

// Everything one key sync works on, over a dev server that lives for the whole test class.
struct SyncRig {
    explicit SyncRig(DevServer& server)
        : clock(Instant::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch())),
          rest(server.baseUrl().toString(), clock), boxes(dir.path()), store(HiveContactKeyStore::open(boxes)),
          api(rest.dio->rawClient())
    {
        // The client gets the tokens the server has just issued, and the service below is built
        // with the user id that belongs to them, so its own certificate names the user the server
        // sees on upload.
        const DevServer::Tokens tokens = server.mintTokens();
        rest.tokens->access = tokens.accessToken;
        ownUserId = tokens.userId;
        // The seed of 0x42 bytes and the device key of 0x0d bytes are fixed, so a test can work
        // out the expected public key and device text by itself.
        service = std::make_unique<DeviceKeySyncService>(api, *store, *known, UserIdentityKey(QByteArray(32, '\x42')),
                                                         syncKey('\x0d'), ownUserId, clock);
    }

    qint64 nowMs() const { return clock.now().millisecondsSinceEpoch(); }
    // Direct access to the stored rows, for tests that compare exact row names and counts instead
    // of asking the store's lookups.
    Box& box() { return boxes.openedBox(QString::fromLatin1(HiveContactKeyStore::kBoxName)); }
    // Runs one key sync to its end; rethrows its failure.
    void sync(const QString& userId)
    {
        // Turns the valueless task into one that answers a bool, so its end can be read from an
        // Outcome<bool>. The lambda captures nothing and takes what it needs as parameters: a
        // coroutine keeps its parameters in its frame, whereas captures would stay in the lambda
        // object.
        auto wrapped = [](DeviceKeySyncService& s, QString id) -> QCoro::Task<bool> {
            QCoro::Task<> syncing = s.fetchContactKeys(std::move(id));
            co_await std::move(syncing);
            co_return true;
        };
        const Outcome<bool> out = run(wrapped(*service, userId), &clock);
        // A sync that never finishes must fail the test; without this check it would look like one
        // that ended without an error.
        if (!out.done)
            throw std::runtime_error("the key sync did not end");
        if (out.error)
            std::rethrow_exception(out.error);
    }
    // The counterpart of sync for calls that answer a value: it moves the result out, or throws
    // when the call failed or did not end. Tests that expect a failure and want to look at it call
    // run directly instead.
    template <typename T> T await(QCoro::Task<T> task)
    {
        Outcome<T> out = run(std::move(task), &clock);
        if (!out.done)
            throw std::runtime_error("the call did not end");
        if (out.error)
            std::rethrow_exception(out.error);
        return std::move(*out.value);
    }

    // The order of these members matters, because C++ initialises them as declared, whatever the
    // constructor's list says. The client needs the clock, the box store needs the directory's
    // path, the key store needs the boxes and the API client needs the REST client. They are
    // destroyed in reverse, so the service goes first, before what it refers to.
    FakeClock clock;
    RestClientFixture rest;
    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<HiveContactKeyStore> store;
    // Shared with the messaging service in one of the tests; this table is the only link between
    // what a sync accepts and whom that service will send to.
    std::shared_ptr<ContactKeyStore> known = std::make_shared<ContactKeyStore>();
    DeviceKeysApiClient api;
    QString ownUserId;
    std::unique_ptr<DeviceKeySyncService> service;
};

}  // namespace

// Tests seed certificates on a dev server, run a sync through a fresh SyncRig and then look at
// three places: the in-memory table, the rows of the box and the captured log. The server is
// shared by the whole class and reset before each test, while the rig with its directory, clock
// and stores is new every time.
class DeviceKeySyncServiceTest : public QObject {
    Q_OBJECT

    DevServer server_;

    // Has the server sign a certificate for `device` under the contact `listedUnder` with the key of
    // `seed`; `fields` overrides certificate members ("userId", "userPk": null for legacy,
    // "validUntilEpochMs"), `options` adds "badSignature" or "memberOrder". Answers the user key's hex.
    QString seedSigned(const QString& listedUnder, char seed, const PeerId& device, qint64 validUntil,
                       const QJsonObject& fields = {}, const QJsonObject& options = {})
    {
        // Only the two members a test nearly always chooses are set here. The overrides are
        // inserted afterwards and QJsonObject::insert replaces an existing value, so they win over
        // these defaults.
        QJsonObject cert{{"devicePk", device.toHex()}, {"validUntilEpochMs", validUntil}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            cert.insert(it.key(), it.value());
        QJsonObject body{{"userId", listedUnder}, {"seed", seedHex(seed)}, {"cert", cert}};
        // Options go beside the certificate in the request, not into it: they steer how the server
        // signs and are no members of what is signed.
        for (auto it = options.begin(); it != options.end(); ++it)
            body.insert(it.key(), it.value());
        const DevServer::Reply reply = server_.request("POST", "/__test__/device-keys/signed", body);
        if (reply.status != 200)
            qWarning() << "seeding failed" << reply.status << reply.body;
        return reply.json()["userPk"].toString();
    }

    // Lists rows under a contact exactly as given, without the signing step, which is how a test
    // gets an answer of the wrong shape.
    void seedRows(const QString& listedUnder, const QJsonArray& rows)
    {
        QCOMPARE(
            server_.request("POST", "/__test__/device-keys/rows", {{"userId", listedUnder}, {"rows", rows}}).status,
            200);
    }

private slots:
    // Qt Test runs this once before the first test and skips them all when it fails, so a server
    // that did not start gives one clear error.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // Runs before every test and every data row. The tests reuse ids such as "u-1" and compare
    // exact row counts, so certificates left by an earlier one would upset them.
    void init() { server_.reset(); }

    // Five certificates for one contact: only the valid one makes a known device; the legacy one is
    // filed under the placeholder key of the id, the others are not filed at all.
    void onlyTheValidCertificateOfFiveMakesAKnownDevice()
    {
        SyncRig rig(server_);
        LogCapture log;
        // One hour ahead (3,600,000 ms), so that expiry plays no part for the certificates that
        // use it.
        const qint64 later = rig.nowMs() + 3600000;
        const QString userPk = seedSigned("u-7", 'a', syncKey('\x01'), later);
        // From here on each certificate departs from the valid one in a single respect: signature,
        // expiry, user id, then user key. When one of them is accepted, the device number tells
        // which check let it through.
        seedSigned("u-7", 'a', syncKey('\x02'), later, {}, {{"badSignature", true}});
        seedSigned("u-7", 'a', syncKey('\x03'), rig.nowMs() - 1);
        seedSigned("u-7", 'a', syncKey('\x04'), later, {{"userId", "u-8"}});
        seedSigned("u-7", 'a', syncKey('\x05'), later, {{"userPk", QJsonValue::Null}});

        rig.sync("u-7");

        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));
        for (const char other : {'\x02', '\x03', '\x04', '\x05'})
            QVERIFY2(!rig.known->isKnownDevice(syncKey(other)), qPrintable(syncKey(other).toHex()));
        // Four rows: one for each filed device and two for the mapping. The comparison includes
        // the order, which is that of the characters: digits come before "u", and "userId:" comes
        // before "userIdAlt:" because ':' sorts before 'A'.
        QCOMPARE(
            rig.box().keys(),
            (QStringList{syncKey('\x01').toHex(), syncKey('\x05').toHex(), "userId:u-7", "userIdAlt:u-7:" + userPk}));
        QCOMPARE(*rig.box().getText("userId:u-7"), userPk);
        // "u-7" is 75 2d 37, then zeros to 32 bytes.
        const PeerId placeholder = PeerId::fromHex(QStringLiteral("752d37") + QString(58, QLatin1Char('0')));
        QCOMPARE(DeviceKeySyncService::derivePlaceholderUserPk("u-7"), placeholder);
        // The legacy device can be looked up in the store although the in-memory table does not
        // know it; filing and knowing a device are separate steps.
        QCOMPARE(rig.store->lookupUserByDevice(syncKey('\x05')), placeholder);
        QCOMPARE(rig.store->lookupUserByDevice(syncKey('\x01')), PeerId::fromHex(userPk));
        QCOMPARE(rig.store->devicesFor(PeerId::fromHex(userPk)), std::vector<PeerId>{syncKey('\x01')});

        QVERIFY(log.contains("[mesh-sync] fetchContactKeys(u-7) — START"));
        QVERIFY(log.contains("[mesh-sync] fetchContactKeys(u-7) — server returned 5 cert(s)"));
        QVERIFY(log.contains("[mesh-sync] dropping cert with bad signature devicePk=020202020202..."));
        QVERIFY(log.contains("[mesh-sync] bridged devicePk=010101010101... userPk=" + userPk.left(12)
                             + "... into in-memory store"));
        QVERIFY(log.contains("[mesh-sync] saved userId mapping u-7 -> " + userPk.left(12) + "..."));
        // The counts add up to two of the five certificates: the bad signature has its own line in
        // the log, while the expired one and the one for "u-8" are passed over silently.
        QVERIFY(log.contains("[mesh-sync] fetchContactKeys(u-7) DONE — verified=1 legacy=1"));
        // No key is ever logged whole.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(userPk) && !line.contains(syncKey('\x02').toHex()), qPrintable(line));
    }

    // The messaging service sees only what the key sync verified: a send to the valid device starts a
    // handshake (message 1 is 96 bytes), a send to any other device is refused before anything is sent.
    void theMessagingServiceReachesOnlyTheVerifiedDevice()
    {
        SyncRig rig(server_);
        const qint64 later = rig.nowMs() + 3600000;
        // A generated X25519 key instead of a repeated byte, because a handshake is really started
        // towards this device. The four others are turned away earlier and can keep their simple
        // keys.
        const PeerId valid(mesh_crypto::x25519Generate().publicKey);
        seedSigned("u-7", 'a', valid, later);
        seedSigned("u-7", 'a', syncKey('\x02'), later, {}, {{"badSignature", true}});
        seedSigned("u-7", 'a', syncKey('\x03'), rig.nowMs() - 1);
        seedSigned("u-7", 'a', syncKey('\x04'), later, {{"userId", "u-8"}});
        seedSigned("u-7", 'a', syncKey('\x05'), later, {{"userPk", QJsonValue::Null}});
        rig.sync("u-7");

        const mesh_crypto::X25519KeyPair own = mesh_crypto::x25519Generate();
        // The valid device's end of the link: nothing runs behind it, so no answer ever comes.
        testing::InProcessMeshTransport transport;
        testing::InProcessMeshTransport silentPeer;
        testing::InProcessMeshTransport::link(transport, silentPeer);
        // Receives the very table the sync has filled, and no access to the persistent store. The
        // legacy device 05 is therefore unknown here even though the box has a row for it.
        MeshMessagingService messaging(transport, rig.known, MeshStaticKeyPair{own.privateKey, own.publicKey},
                                       rig.clock);
        // The service is started, and the start awaited, before the first send. The lambda is a
        // temporary that is gone after this statement, so it captures nothing and gets the service
        // as a parameter.
        rig.await([](MeshMessagingService& m) -> QCoro::Task<bool> {
            QCoro::Task<> starting = m.start(QStringLiteral("zorva-mesh-me"));
            co_await std::move(starting);
            co_return true;
        }(messaging));
        // The inner lambda takes the peer by value, which puts the copy into the coroutine's
        // frame; a reference could outlive the key it points to, as the loop below passes
        // temporaries.
        const auto sendTo = [&](const PeerId& peer) {
            return [](MeshMessagingService& m, PeerId to) -> QCoro::Task<bool> {
                QCoro::Task<> sending =
                    m.sendEnvelope(Envelope::chatText("c-1", "m-1", "hi", Instant::fromUtc(2026, 1, 1)), to);
                co_await std::move(sending);
                co_return true;
            }(messaging, peer);
        };

        for (const char other : {'\x02', '\x03', '\x04', '\x05'}) {
            // Uses run instead of await, because the failure is the expected result here and its
            // type and text are examined.
            const Outcome<bool> refused = run(sendTo(syncKey(other)), &rig.clock);
            QVERIFY(refused.done);
            const auto error = refused.errorAs<MeshStateError>();
            QVERIFY(error);
            QCOMPARE(QString::fromUtf8(error->what()), "Unknown contact device: " + syncKey(other).toHex());
        }
        // Checked before the send to the valid device, so that it speaks for the four refusals
        // alone.
        QVERIFY(transport.sent().isEmpty());

        // The send ends after its handshake wait.
        const Outcome<bool> toValid = run(sendTo(valid), &rig.clock);
        // Exactly one handshake frame: the send got past the check of the device and began to set
        // up a session.
        QCOMPARE(transport.sentOfType(FrameType::handshake).size(), 1);
        const Frame message1 = transport.sentOfType(FrameType::handshake).first();
        QCOMPARE(message1.payload.size(), 96);
        QCOMPARE(message1.sender, PeerId(own.publicKey));
        // The silent peer never replies, so this send fails as well, but with a timeout and not
        // with the state error of an unknown device. The difference in type shows how far it came.
        QVERIFY(toValid.errorAs<MeshTimeoutError>());
        // Disposing is awaited to its end while the service and both transports still exist; the
        // coroutine holds only a reference to the service.
        rig.await([](MeshMessagingService& m) -> QCoro::Task<bool> {
            QCoro::Task<> disposing = m.dispose();
            co_await std::move(disposing);
            co_return true;
        }(messaging));
    }

    // Trust on first use: once a key is pinned for the id, a certificate under another key is dropped,
    // even with a valid signature, while the pinned key's devices still sync.
    void aLaterCertificateUnderAnotherUserKeyIsDropped()
    {
        SyncRig rig(server_);
        const qint64 later = rig.nowMs() + 3600000;
        const QString first = seedSigned("u-1", 'a', syncKey('\x01'), later);
        rig.sync("u-1");
        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));

        // Captures from here on, after the first sync, so the lines checked below come from the
        // second one.
        LogCapture log;
        const QString second = seedSigned("u-1", 'b', syncKey('\x02'), later);
        // The server's list now holds three certificates: device 01 from before, 02 under the
        // other key and 03 under the pinned key, placed after the one that gets dropped to show
        // that the loop goes on.
        seedSigned("u-1", 'a', syncKey('\x03'), later);
        rig.sync("u-1");

        QVERIFY(!rig.known->isKnownDevice(syncKey('\x02')));
        QVERIFY(rig.known->isKnownDevice(syncKey('\x03')));
        // Refused by the store as well as by the table: the pin is compared before anything is
        // written, so device 02 leaves no row behind.
        QCOMPARE(rig.store->lookupUserByDevice(syncKey('\x02')), std::nullopt);
        QCOMPARE(*rig.box().getText("userId:u-1"), first);
        QVERIFY(!rig.box().containsKey("userIdAlt:u-1:" + second));
        QCOMPARE(rig.store->allUserIdMappings().size(), std::size_t(1));
        QVERIFY(log.contains("[mesh-sync] dropping cert with another user key for u-1 devicePk=020202020202... userPk="
                             + second.left(12) + "... pinned=" + first.left(12) + "..."));
        // Two, because device 01 is listed again and verified again; a sync handles the complete
        // list each time and not just what is new.
        QVERIFY(log.contains("DONE — verified=2 legacy=0"));
    }

    // Two keys met in one run: the first one pins, the second is dropped like a later one would be.
    void theFirstKeyOfARunPinsIt()
    {
        SyncRig rig(server_);
        const qint64 later = rig.nowMs() + 3600000;
        const QString first = seedSigned("u-1", 'a', syncKey('\x01'), later);
        seedSigned("u-1", 'b', syncKey('\x02'), later);
        // Both certificates are in a single answer. The second is dropped only because the pin is
        // read inside the loop, after the first one's mapping was written; reading it once before
        // the loop would let both through.
        rig.sync("u-1");
        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));
        QVERIFY(!rig.known->isKnownDevice(syncKey('\x02')));
        QCOMPARE(rig.store->userPkForContactUserId("u-1"), PeerId::fromHex(first));
    }

    // The server's signer signs the same members in another order: the order is part of what is
    // signed, so the certificate is dropped as a bad signature.
    void aSignatureOverAnotherMemberOrderIsDropped()
    {
        SyncRig rig(server_);
        LogCapture log;
        // The canonical text puts "algorithm" first and the other members after it in alphabetical
        // order. Here it comes fourth, with the same values, so the bytes differ and the signature
        // does not match.
        seedSigned("u-1", 'a', syncKey('\x01'), rig.nowMs() + 3600000, {},
                   {{"memberOrder", QJsonArray{"devicePk", "userId", "userPk", "algorithm", "validUntilEpochMs"}}});
        rig.sync("u-1");
        QVERIFY(!rig.known->isKnownDevice(syncKey('\x01')));
        // An empty box shows that a bad signature leaves neither a certificate nor a mapping, so
        // it cannot pin a key for the contact.
        QCOMPARE(rig.box().length(), 0);
        QVERIFY(log.contains("[mesh-sync] dropping cert with bad signature devicePk=010101010101..."));
    }

    void twoDevicesUnderOneKeyShareOneMapping()
    {
        SyncRig rig(server_);
        const qint64 later = rig.nowMs() + 3600000;
        // Device 02 is seeded before 01, yet the rows and the device list below are expected with
        // 01 first: the result does not follow the order of arrival.
        const QString userPk = seedSigned("u-1", 'a', syncKey('\x02'), later);
        seedSigned("u-1", 'a', syncKey('\x01'), later);
        rig.sync("u-1");
        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));
        QVERIFY(rig.known->isKnownDevice(syncKey('\x02')));
        // Two device rows but one pair of mapping rows, as both certificates carry the same user
        // key.
        QCOMPARE(
            rig.box().keys(),
            (QStringList{syncKey('\x01').toHex(), syncKey('\x02').toHex(), "userId:u-1", "userIdAlt:u-1:" + userPk}));
        QCOMPARE(rig.store->devicesFor(PeerId::fromHex(userPk)),
                 (std::vector<PeerId>{syncKey('\x01'), syncKey('\x02')}));
    }

    // Certificates that are skipped before any check: nothing filed, nothing known.
    void skipsCertificatesOutsideTheContactOrTheirTime_data()
    {
        QTest::addColumn<qint64>("validFromNow");
        QTest::addColumn<QString>("certUserId");
        QTest::addColumn<bool>("known");
        // The first three rows stand around the limit: a certificate is accepted while its end is
        // greater than the current time, so +1 ms passes, 0 and -1 do not. This works because the
        // rig's clock is a fake one that does not run on by itself between seeding and checking.
        QTest::newRow("valid 1 ms more") << qint64(1) << "u-1" << true;
        QTest::newRow("expires now") << qint64(0) << "u-1" << false;
        QTest::newRow("expired 1 ms ago") << qint64(-1) << "u-1" << false;
        QTest::newRow("another user id") << qint64(3600000) << "u-2" << false;
        // "U-1" and "u-1" are different users here; the ids are compared character by character
        // without folding case.
        QTest::newRow("same id in another case") << qint64(3600000) << "U-1" << false;
    }

    void skipsCertificatesOutsideTheContactOrTheirTime()
    {
        QFETCH(qint64, validFromNow);
        QFETCH(QString, certUserId);
        QFETCH(bool, known);
        SyncRig rig(server_);
        seedSigned("u-1", 'a', syncKey('\x01'), rig.nowMs() + validFromNow, {{"userId", certUserId}});
        LogCapture log;
        rig.sync("u-1");
        QCOMPARE(rig.known->isKnownDevice(syncKey('\x01')), known);
        // An accepted certificate makes three rows: the device, "userId:u-1" and the "userIdAlt:"
        // row with the key. A skipped one makes none.
        QCOMPARE(rig.box().length(), known ? 3 : 0);
        QCOMPARE(log.contains("[mesh-sync] WARNING: no verified cert for u-1 — no userId mapping written"), !known);
    }

    void anEmptyAnswerStoresNothing()
    {
        SyncRig rig(server_);
        LogCapture log;
        rig.sync("u-1");
        QVERIFY(log.contains("[mesh-sync] no keys for u-1"));
        // The sync returns right after the "no keys" line, before the loop and its closing
        // summary.
        QVERIFY(!log.contains("DONE"));
        QCOMPARE(rig.box().length(), 0);
    }

    // An answer of the wrong shape fails the whole call before anything is filed.
    void aMalformedAnswerFailsTheWholeSync_data()
    {
        QTest::addColumn<QJsonArray>("junk");
        QTest::addColumn<QString>("error");
        // Each row breaks the answer one level deeper: the list element, the certificate text
        // inside it, a member of that text, and the signature beside it.
        QTest::newRow("element not an object") << QJsonArray{"x"} << "DeviceCert: element is not an object";
        QTest::newRow("certificate text not an object")
            << QJsonArray{QJsonObject{{"certificate", "[]"}, {"signature", "00"}}}
            << "DeviceCert: certificate is not a JSON object";
        // The certificate is itself a JSON text within the JSON answer. This one parses, but
        // devicePk is a number where a text is expected.
        QTest::newRow("member of the wrong type")
            << QJsonArray{QJsonObject{{"certificate",
                                       R"({"devicePk":1,"userId":"u-1","algorithm":"A",)"
                                       R"("validUntilEpochMs":1})"},
                                      {"signature", "00"}}}
            << "DeviceCert: missing or wrong-typed field devicePk";
        QTest::newRow("signature not a text") << QJsonArray{QJsonObject{{"certificate", "{}"}, {"signature", 0}}}
                                              << "DeviceCert: missing or wrong-typed field signature";
    }

    void aMalformedAnswerFailsTheWholeSync()
    {
        QFETCH(QJsonArray, junk);
        QFETCH(QString, error);
        SyncRig rig(server_);
        // A good certificate stands in front of the junk. It must not be filed either, because the
        // answer is read as a whole before the sync looks at its first certificate.
        seedSigned("u-1", 'a', syncKey('\x01'), rig.nowMs() + 3600000);
        seedRows("u-1", junk);
        try {
            rig.sync("u-1");
            QFAIL("the sync should fail");
        } catch (const MeshFormatError& caught) {
            QCOMPARE(QString::fromUtf8(caught.what()), error);
        }
        QCOMPARE(rig.box().length(), 0);
        QVERIFY(!rig.known->isKnownDevice(syncKey('\x01')));
    }

    // Failures of the exchange reach the caller as the HTTP layer's own errors, with nothing filed.
    void aFailedExchangeReachesTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("error");
        // "http" is this test's own marker for an HttpFailure with the scripted status; the other
        // rows expect the text of a MeshFormatError.
        QTest::newRow("not found") << 404 << QJsonValue(QJsonObject{{"error", "not_found"}}) << "http";
        QTest::newRow("missing body") << 200 << QJsonValue() << "DeviceCert: the answer has no body";
        // The list must be the answer itself: an object that wraps one is refused, even with
        // status 200.
        QTest::newRow("an object") << 200 << QJsonValue(QJsonObject{{"keys", QJsonArray{}}})
                                   << "DeviceCert: the answer is not a list";
    }

    void aFailedExchangeReachesTheCaller()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, error);
        SyncRig rig(server_);
        server_.scriptAnswer("/profile/contacts/u-1/keys", status, body);
        QString caught;
        try {
            rig.sync("u-1");
        } catch (const HttpFailure& failure) {
            // The status is compared too, so a failure that arises from some other answer yields a
            // different text and does not pass for the scripted one.
            caught = failure.response() && failure.response()->status == status ? "http" : "http, other status";
        } catch (const MeshFormatError& format) {
            caught = QString::fromUtf8(format.what());
        }
        QCOMPARE(caught, error);
        QCOMPARE(rig.box().length(), 0);
    }

    // Keys that are not hexadecimal end the sync with their error; what was filed before stays.
    void aKeyThatIsNoKeyEndsTheSync_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("error");
        // 64 characters, so the length is right and only the digits are wrong; the error names
        // offset 0 because the very first pair cannot be read.
        QTest::newRow("userPk not hexadecimal")
            << QJsonObject{{"userPk", QString(64, QLatin1Char('z'))}} << "Invalid hexadecimal pair at offset 0";
        // "+65" is a marker for the real user key with one more digit. That key is known only
        // after seeding, so the test body puts it in. The expected text complains of the length,
        // which means the certificate was not dropped at the signature check.
        QTest::newRow("verified userPk of 65 digits")
            << QJsonObject{{"userPk", "+65"}} << "PeerId hex must be 64 chars, got 65";
    }

    void aKeyThatIsNoKeyEndsTheSync()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, error);
        SyncRig rig(server_);
        const qint64 later = rig.nowMs() + 3600000;
        const QString userPk = seedSigned("u-1", 'a', syncKey('\x01'), later);
        // The key's 64 digits and the added "0" make the 65 named in the expected error.
        if (fields.value("userPk").toString() == "+65")
            fields["userPk"] = userPk + "0";
        seedSigned("u-1", 'a', syncKey('\x02'), later, fields);
        // Comes after the faulty certificate and is valid, so its absence below shows that the
        // error left the loop. Device 01 was handled before and keeps its place in the table and
        // the box.
        seedSigned("u-1", 'a', syncKey('\x03'), later);
        try {
            rig.sync("u-1");
            QFAIL("the sync should fail");
        } catch (const MeshError& caught) {
            QCOMPARE(QString::fromUtf8(caught.what()), error);
        }
        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));
        QVERIFY(!rig.known->isKnownDevice(syncKey('\x03')));
        QVERIFY(rig.box().containsKey(syncKey('\x01').toHex()));
        QVERIFY(!rig.box().containsKey(syncKey('\x03').toHex()));
    }

    // A device key that is not 64 digits is filed under its lower-cased text; only mirroring it fails.
    void aDeviceKeyThatIsNoKeyIsFiledButNotKnown()
    {
        SyncRig rig(server_);
        LogCapture log;
        // Posted by hand because seedSigned takes a PeerId, and "ABC" cannot be one.
        QJsonObject cert{{"devicePk", "ABC"}, {"validUntilEpochMs", rig.nowMs() + 3600000}};
        const DevServer::Reply reply = server_.request("POST", "/__test__/device-keys/signed",
                                                       {{"userId", "u-1"}, {"seed", seedHex('a')}, {"cert", cert}});
        QCOMPARE(reply.status, 200);
        rig.sync("u-1");
        QVERIFY(rig.box().containsKey("abc"));
        // The mapping is written although the device did not reach the in-memory table, since the
        // service catches that error and goes on with the same certificate.
        QVERIFY(rig.box().containsKey("userId:u-1"));
        QVERIFY(log.contains(
            "[mesh-sync] failed to mirror devicePk into in-memory store: PeerId hex must be 64 chars, got 3"));
        QVERIFY(log.contains("DONE — verified=1 legacy=0"));
    }

    // The id is one path segment: slashes and the like cannot reach another endpoint.
    void escapesTheUserIdInThePath()
    {
        SyncRig rig(server_);
        // Holds a slash, a space, a question mark, a hash sign and a letter outside ASCII, which
        // would each change or break the address if put into the path as they are.
        const QString id = QStringLiteral("a/b c?d#é");
        seedSigned(id, 'a', syncKey('\x01'), rig.nowMs() + 3600000);
        rig.sync(id);
        // Known only if the id came back unchanged after escaping and decoding: the server must
        // find the list under it, and the certificate must name the same user.
        QVERIFY(rig.known->isKnownDevice(syncKey('\x01')));
        QCOMPARE(server_.journal().last().toObject()["headers"].toObject()["Authorization"].toString(),
                 "Bearer " + *rig.rest.tokens->access);
    }

    // The own certificate: signed here over the canonical text, checked by the server's own Ed25519,
    // and read back by a key sync of the own user id.
    void registersTheOwnDeviceForThirtyDays()
    {
        SyncRig rig(server_);
        const DeviceCert cert = rig.await(rig.service->registerOwnDevice());
        QCOMPARE(cert.devicePk, syncKey('\x0d').toHex());
        QCOMPARE(cert.userId, rig.ownUserId);
        // Worked out afresh from the seed the rig gave the service, so the test does not rely on
        // the certificate to confirm itself.
        QCOMPARE(cert.userPk, QString::fromLatin1(UserIdentityKey(QByteArray(32, '\x42')).publicKey().toHex()));
        // 30 days are 2,592,000,000 ms, more than a 32-bit int can hold; the LL makes the
        // multiplication run in 64 bits.
        QCOMPARE(cert.validUntilEpochMs, rig.nowMs() + 30LL * 24 * 3600 * 1000);
        const QJsonObject upload = server_.journal(DeviceKeysApiClient::kOwnDevicePath).last().toObject();
        QCOMPARE(upload["method"].toString(), "POST");
        // The text sent is the same one the signature was made over. The server can check it as
        // received and does not have to rebuild it.
        QCOMPARE(upload["body"].toObject()["certificate"].toString(), cert.toCanonicalJsonWithoutSignature());

        const std::vector<DeviceCert> listed = rig.await(rig.api.getContactKeys(rig.ownUserId));
        // Compares the whole certificate, so each member and the signature must survive the upload
        // and the way back.
        QCOMPARE(listed, std::vector<DeviceCert>{cert});
        // The own id is treated like a contact's: the certificate passes the same checks and the
        // own device 0d becomes a known one.
        rig.sync(rig.ownUserId);
        QVERIFY(rig.known->isKnownDevice(syncKey('\x0d')));

        // A second registration replaces the first.
        rig.clock.advance(std::chrono::hours(1));
        // One hour later the certificate ends 3,600,000 ms later as well, so it is not the same
        // text as before, and still only one is listed for the device.
        rig.await(rig.service->registerOwnDevice());
        QCOMPARE(rig.await(rig.api.getContactKeys(rig.ownUserId)).size(), std::size_t(1));
    }

    // The server refuses an own certificate it cannot check; the failure reaches the caller.
    void theUploadEndpointValidates_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        // Members in canonical order, with gaps for their values. "%me" and "%later" are filled in
        // by the test body, as there is no rig here to ask for the user id and the time; arg
        // leaves them alone because no digit follows the percent sign.
        const QString text =
            R"({"algorithm":"Ed25519","devicePk":"%1","userId":"%2","userPk":"%3","validUntilEpochMs":%4})";
        QTest::newRow("missing members") << QJsonObject{} << 400;
        QTest::newRow("certificate not a text")
            << QJsonObject{{"certificate", 1}, {"signature", QString(128, QLatin1Char('0'))}} << 400;
        // One byte in hexadecimal, where an Ed25519 signature has 64 bytes and so 128 digits. The
        // later rows use the full length to get past this point.
        QTest::newRow("short signature") << QJsonObject{{"certificate", "{}"}, {"signature", "00"}} << 400;
        QTest::newRow("not canonical") << QJsonObject{{"certificate", R"({"userId":"x"})"},
                                                      {"signature", QString(128, QLatin1Char('0'))}}
                                       << 400;
        QTest::newRow("signature does not verify") << QJsonObject{
            {"certificate",
             text.arg(QString(64, QLatin1Char('d')), "%me", QString(64, QLatin1Char('a'))).arg("%later")},
            {"signature",
             QString(128, QLatin1Char('0'))}} << 400;
        // Carries the same signature as the row before but is answered with 403 and not 400, so
        // the server compares the user before it checks the signature.
        QTest::newRow("another user") << QJsonObject{{"certificate",
                                                      text.arg(QString(64, QLatin1Char('d')), "someone",
                                                               QString(64, QLatin1Char('a')))
                                                          .arg("%later")},
                                                     {"signature", QString(128, QLatin1Char('0'))}}
                                      << 403;
    }

    void theUploadEndpointValidates()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        SyncRig rig(server_);
        QString certificate = body["certificate"].toString();
        certificate.replace("%me", rig.ownUserId).replace("%later", QString::number(rig.nowMs() + 3600000));
        // Puts the filled-in text back only where there was one. Otherwise the row without members
        // would gain an empty certificate, and the number 1 would be replaced by a text.
        if (body.contains("certificate") && body["certificate"].isString())
            body["certificate"] = certificate;
        // Sent straight to the endpoint, because the service builds and signs its certificate
        // itself and could not produce these bodies. The request does not pass through the REST
        // client either, so the token is added by hand.
        const DevServer::Reply reply =
            server_.request("POST", DeviceKeysApiClient::kOwnDevicePath, body,
                            {{"Authorization", "Bearer " + rig.rest.tokens->access->toUtf8()}});
        QCOMPARE(reply.status, status);
        QVERIFY(reply.json().contains("error"));
    }
};

// Runs the tests with an event loop but without a GUI. The class uses Q_OBJECT inside a .cpp file,
// so the code moc generates for it has to be included below.
QTEST_GUILESS_MAIN(DeviceKeySyncServiceTest)
#include "device_key_sync_service_test.moc"
