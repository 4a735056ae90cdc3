// Two messaging services (or one and a peer played with raw Noise objects) over the in-process link,
// on virtual time: handshakes on demand, recovery, the reset limit, the tie-break, the 10 s reset, and
// bytes from a peer that must not break anything.
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/noise/noise_ik_handshake.h"
#include "app/features/mesh/data/noise/noise_session.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/testing/in_process_mesh_transport.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

using Fate = InProcessMeshTransport::Fate;

// The conversation and the instant are fixed, so a received envelope can be compared whole with
// one built again here. The 250,000 microseconds are what serialise as ".250Z", text that the bad
// sentAt row searches for.
Envelope envelope(const QString& clientId, const QString& text = QStringLiteral("hello"))
{
    return Envelope::chatText(QStringLiteral("conv-1"), clientId, text, Instant::fromUtc(2026, 1, 1, 12, 0, 0, 250000));
}

// One device: its keys, its known-device table, its end of the link and its service.
struct Device {
    // Keys are freshly random for each device, so which of two devices has the smaller key changes
    // from run to run. Tests that depend on the order compare the keys first.
    explicit Device(FakeClock& clock) : clock(clock)
    {
        const mesh_crypto::X25519KeyPair pair = mesh_crypto::x25519Generate();
        keys = MeshStaticKeyPair{pair.privateKey, pair.publicKey};
    }

    PeerId peer() const { return PeerId(keys.publicKey); }

    // Knowledge goes one way: it only lets this device accept the other, so a working pair needs
    // the call on both sides. The contact's own id is 32 random bytes, since these tests look
    // contacts up by device key.
    void knows(const Device& other) { contacts->addContact(PeerId(mesh_crypto::randomBytes(32)), {other.peer()}); }

    // A fresh service on the same link and keys: the device restarted and remembers no peer.
    void restart()
    {
        // The new service is built before the assignment destroys the old one. Keys, contacts and
        // the transport with its record of sent frames carry over; the sessions go with the old
        // service.
        service = std::make_unique<MeshMessagingService>(transport, contacts, keys, clock);
        // The service is both sender and context, so the connection ends with it and a later
        // restart does not append each envelope twice. It is made before start() so that nothing
        // arriving early is missed. The lambda holds this Device's address, so a Device must stay
        // where it was created.
        QObject::connect(service.get(), &MeshMessagingService::inbound, service.get(),
                         [this](const InboundEnvelope& envelope) { received.append(envelope); });
        QCoro::waitFor(service->start(QStringLiteral("zorva-mesh-u")));
    }

    QStringList receivedIds() const
    {
        QStringList ids;
        for (const InboundEnvelope& inbound : received)
            ids << inbound.envelope.clientId;
        return ids;
    }

    // Message 1 and message 2 both travel as handshake frames, so this counts handshakes started
    // plus handshakes answered. Frames that a filter drops are counted too, which lets a test see
    // an attempt that went nowhere.
    qsizetype handshakesSent() const { return transport.sentOfType(FrameType::handshake).size(); }
    qsizetype dataSent() const { return transport.sentOfType(FrameType::data).size(); }

    FakeClock& clock;
    MeshStaticKeyPair keys;
    std::shared_ptr<ContactKeyStore> contacts = std::make_shared<ContactKeyStore>();
    InProcessMeshTransport transport;
    // Declared after the clock reference, the contacts and the transport, so it is destroyed
    // before the objects it works on. It stays null until restart() is called, as for the stranger
    // devices that never run a service.
    std::unique_ptr<MeshMessagingService> service;
    // Keeps growing across restart(), so a test that restarts a device still finds the envelopes
    // from before at the front of the list.
    QList<InboundEnvelope> received;
};

// The sender field is whatever the caller claims and nothing here proves it. That is how tests let
// a frame pose as coming from another device.
QByteArray frameBytes(FrameType type, const PeerId& sender, const QByteArray& payload)
{
    return Frame{Frame::kVersion, type, sender, payload}.encode();
}

// Gives an empty string while a send is still pending or when it succeeded, so it can serve as the
// failure message of a check. The exception pointer has to be rethrown, because its text can only
// be read from inside a catch block.
QString errorOf(const Outcome<bool>& outcome)
{
    if (!outcome.error)
        return {};
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

}  // namespace

// Each test gets a new clock, log and pair of linked devices from init(). Time moves only through
// advance(), so a test pins timing to the millisecond without really waiting.
class MeshMessagingServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> clock_;
    // One log collects the lines of both devices, so a match alone does not say which of them
    // wrote it; tests that care look for the peer's key prefix.
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<Device> a_;
    std::unique_ptr<Device> b_;
    // Kept to the end of the run: a send that outlives its test still has somewhere to write.
    std::vector<std::shared_ptr<Outcome<bool>>> outcomes_;

    // Runs the event loop until nothing more happens without virtual time moving.
    static void settle()
    {
        // Handling one event can post the next, as when a frame resumes a coroutine that sends a
        // reply, so a single pass would stop midway through a handshake. The number of passes is
        // fixed; the loop does not detect idleness.
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    // Moving the clock is only half the step: whatever a due timer resumes still needs the event
    // loop before a check can see its effect.
    void advance(std::chrono::milliseconds by)
    {
        clock_->advance(by);
        settle();
    }

    // Returns without waiting for the send, so a test can issue several before the event loop
    // runs, or look at one that is still pending. The outcome is filled in later, normally during
    // settle().
    std::shared_ptr<Outcome<bool>> send(Device& from, const Device& to, const QString& clientId,
                                        const QString& text = QStringLiteral("hello"))
    {
        auto outcome = std::make_shared<Outcome<bool>>();
        outcomes_.push_back(outcome);
        // Turns a task without a result into one that yields true, so done && value means success
        // while done with an error means failure. The lambda is itself a coroutine; it captures
        // nothing and takes the task by value, so its frame stays valid after the lambda object is
        // gone.
        auto finished = [](QCoro::Task<> task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        };
        start(finished(from.service->sendEnvelope(envelope(clientId, text), to.peer())), *outcome);
        return outcome;
    }

    // A sends to B and both end up with one session.
    void establish()
    {
        // Afterwards A has sent one handshake frame and one data frame, and B's list holds
        // "setup"; later counts in the tests build on that. A failed check leaves only this
        // helper, so the calling test still goes on.
        const auto sent = send(*a_, *b_, QStringLiteral("setup"));
        settle();
        QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));
        QCOMPARE(b_->receivedIds().last(), QStringLiteral("setup"));
    }

    // A bad frame "from B" arriving at A, as anyone on the link could send it.
    void forgeDataFrameAtA() { a_->transport.receive(frameBytes(FrameType::data, b_->peer(), QByteArray(40, '\x5a'))); }

    // A keeps having had a session with B but holds none: its recovery handshake went unanswered
    // for 10 s. B still holds the session of before.
    void leaveAWithoutSessionAfterOne()
    {
        establish();
        // Only handshakes are dropped at A's end. The recovery message 1 therefore counts as sent
        // but gets no answer, while data frames still pass.
        a_->transport.setFilter([](const Frame& frame, QByteArray&) {
            return frame.type == FrameType::handshake ? Fate::drop : Fate::deliver;
        });
        // The 40 bytes are long enough to hold a 16-byte tag, so the frame reaches the tag check
        // and fails there, which is what starts a recovery.
        forgeDataFrameAtA();
        settle();
        // 200 ms is the longest recovery delay, so message 1 is out by now whatever the clock
        // read. The count of 2 is the setup handshake plus this one.
        advance(200ms);
        QCOMPARE(a_->handshakesSent(), 2);
        // The wait for message 2 began when message 1 went out, at most 200 ms into the previous
        // step, so another 10 s is sure to run it out. Only then does A let go of its old session.
        advance(10s);
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] no msg2 within 10s")));
        QVERIFY(!a_->service->datagramCiphersFor(b_->peer()));
        a_->transport.setFilter({});
    }

private slots:
    // The order matters: the log must exist before the services write to it, and the link and
    // contacts must be in place before restart() starts a service on them.
    void init()
    {
        clock_ = std::make_unique<FakeClock>();
        log_ = std::make_unique<LogCapture>();
        a_ = std::make_unique<Device>(*clock_);
        b_ = std::make_unique<Device>(*clock_);
        InProcessMeshTransport::link(a_->transport, b_->transport);
        a_->knows(*b_);
        b_->knows(*a_);
        a_->restart();
        b_->restart();
    }

    void cleanup()
    {
        // Devices go first, then the event loop runs so that suspended work can finish while the
        // log and the clock still exist. The clock is left for the next init() to replace, when no
        // device refers to it any more.
        a_.reset();
        b_.reset();
        settle();
        log_.reset();
    }

    void firstSendRunsOneHandshakeThenDelivers()
    {
        // Discovering a device makes room for it and starts nothing.
        a_->transport.discover(b_->peer());
        settle();
        QVERIFY(a_->transport.sent().isEmpty());

        const auto sent = send(*a_, *b_, QStringLiteral("m1"), QStringLiteral("the secret text"));
        settle();
        QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));

        const QList<Frame>& fromA = a_->transport.sent();
        QCOMPARE(fromA.size(), 2);
        QCOMPARE(fromA[0].type, FrameType::handshake);
        // A Noise IK message 1 with an empty payload is a 32-byte ephemeral key, the 32-byte
        // static key with its 16-byte tag, and a 16-byte payload tag: 32 + 48 + 16 = 96. Message 2
        // carries only an ephemeral key and a tag: 32 + 16 = 48.
        QCOMPARE(fromA[0].payload.size(), 96);
        QCOMPARE(fromA[1].type, FrameType::data);
        QCOMPARE(fromA[1].sender, a_->peer());
        const QList<Frame>& fromB = b_->transport.sent();
        QCOMPARE(fromB.size(), 1);
        QCOMPARE(fromB[0].type, FrameType::handshake);
        QCOMPARE(fromB[0].payload.size(), 48);

        QCOMPARE(b_->received.size(), 1);
        QCOMPARE(b_->received[0].peer, a_->peer());
        QCOMPARE(b_->received[0].envelope, envelope(QStringLiteral("m1"), QStringLiteral("the secret text")));
        QVERIFY(log_->contains(QStringLiteral("[mesh-send] sendEnvelope to=%1... convId=conv-1 clientId=m1 known=true")
                                   .arg(b_->peer().toHex().left(12))));
        QVERIFY(log_->contains(QStringLiteral("[mesh-frame] responder handshake complete, session established")));
        QVERIFY(log_->contains(QStringLiteral("[mesh-frame] initiator handshake complete, session established")));

        // Nothing secret in the log: no text, no private key, no whole public key.
        for (const QString& line : log_->lines()) {
            QVERIFY2(!line.contains(QStringLiteral("the secret text")), qPrintable(line));
            for (const Device* device : {a_.get(), b_.get()}) {
                QVERIFY2(!line.contains(QString::fromLatin1(device->keys.privateKey.toHex())), qPrintable(line));
                // Searches for all 64 digits, because the 12-digit prefix is expected in log
                // lines.
                QVERIFY2(!line.contains(device->peer().toHex()), qPrintable(line));
            }
        }
    }

    void quickSendsShareOneHandshakeAndKeepTheirOrder()
    {
        // All three are issued before the event loop runs, so none finds a session. The second and
        // third must wait on the handshake of the first instead of starting their own.
        const auto first = send(*a_, *b_, QStringLiteral("m1"));
        const auto second = send(*a_, *b_, QStringLiteral("m2"));
        const auto third = send(*a_, *b_, QStringLiteral("m3"));
        settle();
        for (const auto& sent : {first, second, third})
            QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));
        QCOMPARE(a_->handshakesSent(), 1);
        QCOMPARE(a_->dataSent(), 3);
        // The peer opens strictly in counter order: all three arriving means consecutive counters.
        QCOMPARE(b_->receivedIds(), QStringList({"m1", "m2", "m3"}));
    }

    void sendToAnUnknownDeviceFailsAndSendsNothing()
    {
        Device stranger(*clock_);
        const auto sent = send(*a_, stranger, QStringLiteral("m1"));
        settle();
        QVERIFY(sent->done);
        QVERIFY(sent->errorAs<MeshStateError>());
        // The exception names the whole key, unlike the log, which shows only its first 12 digits.
        QCOMPARE(errorOf(*sent), QStringLiteral("Unknown contact device: ") + stranger.peer().toHex());
        QVERIFY(a_->transport.sent().isEmpty());
    }

    void failedHandOverReachesTheSenderAndTheNextSendStartsOver()
    {
        // The first frame a send produces here is message 1, so it is the handshake that fails and
        // not the envelope. The error must reach the waiting sender without the 10 s running out,
        // and must leave no half-open handshake for the next send to wait on.
        a_->transport.failNextSends(1);
        const auto failed = send(*a_, *b_, QStringLiteral("m1"));
        settle();
        QCOMPARE(errorOf(*failed), QStringLiteral("in-process link refused the frame"));
        const auto sent = send(*a_, *b_, QStringLiteral("m2"));
        settle();
        QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));
        // A failed envelope is not kept for another try: m1 never arrives, even though the next
        // send succeeds.
        QCOMPARE(b_->receivedIds(), QStringList({"m2"}));
    }

    // B forgets the session and A does not, so B's next send opens with a new message 1 while A
    // still holds working keys. A has to answer it and swap sessions, or the two would go on with
    // different keys.
    void peerRestartReplacesTheSession()
    {
        establish();
        b_->restart();
        const auto fromB = send(*b_, *a_, QStringLiteral("after-restart"));
        settle();
        QVERIFY2(fromB->done && fromB->value, qPrintable(errorOf(*fromB)));
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] peer reset detected, dropping cached session pk=%1...")
                                   .arg(b_->peer().toHex().left(12))));
        QCOMPARE(a_->receivedIds(), QStringList({"after-restart"}));
        const auto fromA = send(*a_, *b_, QStringLiteral("reply"));
        settle();
        QVERIFY2(fromA->done && fromA->value, qPrintable(errorOf(*fromA)));
        QCOMPARE(b_->receivedIds(), QStringList({"setup", "reply"}));
        QCOMPARE(a_->handshakesSent(), 2);  // message 1, then the answer to the restarted peer
    }

    void dataFrameWithoutSessionRecovers_data()
    {
        QTest::addColumn<bool>("hadSession");
        QTest::addColumn<int>("microseconds");  // of the clock's reading when the frame arrives
        QTest::addColumn<int>("delayMs");
        QTest::newRow("never had one: at once") << false << 0 << 0;
        // The delay comes from the microsecond part of the clock's reading and runs from 50 to 200
        // ms. Halfway through the range, 500 us adds 75 to the base of 50, giving 125.
        QTest::newRow("had one, 0 us: 50 ms") << true << 0 << 50;
        QTest::newRow("had one, 500 us: 125 ms") << true << 500 << 125;
        QTest::newRow("had one, 999 us: 200 ms") << true << 999 << 200;
    }

    void dataFrameWithoutSessionRecovers()
    {
        QFETCH(bool, hadSession);
        QFETCH(int, microseconds);
        QFETCH(int, delayMs);
        // Both branches leave B holding a session that A lacks; they differ in what A remembers.
        // After the unanswered recovery A knows it once had a session and delays, whereas a
        // restarted A knows nothing of one and starts at once.
        if (hadSession) {
            leaveAWithoutSessionAfterOne();
        } else {
            establish();
            a_->restart();
        }
        // Set just before the frame arrives, because this reading decides the delay; any earlier
        // advance would have changed it.
        clock_->setNow(Instant::fromUtc(2026, 1, 1, 13, 0, 0, microseconds));
        const qsizetype before = a_->handshakesSent();
        const auto stale = send(*b_, *a_, QStringLiteral("on-the-old-session"));
        settle();
        // A send completes when the transport takes the frame, so it succeeds although A cannot
        // open the envelope. That envelope is lost, which is why only "later" shows up at the end.
        QVERIFY(stale->done && stale->value);
        QVERIFY(log_->contains(QStringLiteral("[mesh-frame] data frame but no session — triggering recovery")));
        if (delayMs > 0) {
            QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] recovery init — jittering %1ms").arg(delayMs)));
            // Stops one millisecond short and then takes the last one, so a recovery that is early
            // or late fails the test: for 125 ms the steps are 124 and 1.
            advance(std::chrono::milliseconds(delayMs - 1));
            QCOMPARE(a_->handshakesSent(), before);
            advance(1ms);
        }
        QCOMPARE(a_->handshakesSent(), before + 1);
        QVERIFY(
            log_->contains(QStringLiteral("[mesh-handshake] receiver-side stale recovery (reason=no-session) pk=%1...")
                               .arg(b_->peer().toHex().left(12))));
        // The peer takes the new message 1 as a restart and answers; later envelopes open.
        const auto later = send(*b_, *a_, QStringLiteral("later"));
        settle();
        QVERIFY2(later->done && later->value, qPrintable(errorOf(*later)));
        QCOMPARE(a_->receivedIds(), QStringList({"later"}));
    }

    void resetsAreLimitedToFivePerMinute()
    {
        establish();
        const QString suppressed =
            QStringLiteral("[mesh-handshake] reset suppressed — peer pk=%1... hit threshold (5 in 60s)")
                .arg(b_->peer().toHex().left(12));
        // Each round takes 1.2 s of virtual time, so all five resets fall within about 6 s, well
        // inside the 60 s window. Each recovery completes, so every round starts from a live
        // session and only the limit can stop the next one.
        for (int round = 0; round < 5; ++round) {
            const qsizetype before = a_->handshakesSent();
            forgeDataFrameAtA();
            settle();
            advance(200ms);
            QCOMPARE(a_->handshakesSent(), before + 1);
            QVERIFY(a_->service->datagramCiphersFor(b_->peer()));
            advance(1s);
        }
        QVERIFY(!log_->contains(suppressed));

        const qsizetype before = a_->handshakesSent();
        forgeDataFrameAtA();
        settle();
        // Longer than the longest delay of 200 ms, so an unchanged count means the recovery was
        // refused and not merely still waiting.
        advance(300ms);
        QVERIFY(log_->contains(suppressed));
        QCOMPARE(a_->handshakesSent(), before);
        // The refused recovery left the session alone.
        const auto sent = send(*b_, *a_, QStringLiteral("still-there"));
        settle();
        QVERIFY(sent->done && sent->value);
        QCOMPARE(a_->receivedIds().last(), QStringLiteral("still-there"));

        // Once the oldest reset is over 60 s old, one is allowed again.
        advance(60s);
        forgeDataFrameAtA();
        settle();
        advance(200ms);
        QCOMPARE(a_->handshakesSent(), before + 1);
    }

    void framesFromUnknownDevicesTouchNothing()
    {
        establish();
        Device stranger(*clock_);
        // The stranger uses its own real keys and A's real public key, so this message 1 is
        // cryptographically valid. Only the lookup among the known contacts can turn it away.
        NoiseIKHandshake handshake =
            NoiseIKHandshake::startInitiator(stranger.keys.privateKey, stranger.keys.publicKey, {}, a_->keys.publicKey);
        const qsizetype sentBefore = a_->transport.sent().size();
        a_->transport.receive(frameBytes(FrameType::handshake, stranger.peer(), handshake.writeMessage1({})));
        a_->transport.receive(frameBytes(FrameType::data, stranger.peer(), QByteArray(40, '\x01')));
        settle();
        advance(300ms);
        // Two drops, one for the handshake and one for the data frame: the lookup comes before
        // either kind is handled.
        QCOMPARE(log_->matching(QStringLiteral("[mesh-frame] DROPPED — unknown devicePk")).size(), 2);
        QCOMPARE(a_->transport.sent().size(), sentBefore);
        QVERIFY(!a_->service->datagramCiphersFor(stranger.peer()));
        const auto sent = send(*a_, *b_, QStringLiteral("m2"));
        settle();
        QVERIFY(sent->done && sent->value);
        QCOMPARE(a_->handshakesSent(), 1);
    }

    void failingHandshakeFrameDoesNotStopTheFramesBehindIt_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("95 bytes") << QByteArray(95, '\x07') << "IK msg1 too short: 95 < 96";
        QTest::newRow("empty") << QByteArray() << "IK msg1 too short: 0 < 96";
        // Exactly the minimum length, so it passes the size check that stops the other two rows
        // and fails only later in the handshake.
        QTest::newRow("96 bytes of garbage") << QByteArray(96, '\x07') << "";
    }

    void failingHandshakeFrameDoesNotStopTheFramesBehindIt()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        // The bad frame claims to be from B and is queued ahead of B's real message 1. Its failure
        // must leave A able to answer the very same peer.
        a_->transport.receive(frameBytes(FrameType::handshake, b_->peer(), payload));
        const auto sent = send(*b_, *a_, QStringLiteral("behind"));
        settle();
        QVERIFY(log_->contains(QStringLiteral("[mesh-frame] frame handling failed: ") + error));
        QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));
        QCOMPARE(a_->receivedIds(), QStringList({"behind"}));
    }

    void datagramCiphersPairUp()
    {
        QVERIFY(!a_->service->datagramCiphersFor(b_->peer()));
        establish();
        const auto ofA = a_->service->datagramCiphersFor(b_->peer());
        const auto ofB = b_->service->datagramCiphersFor(a_->peer());
        QVERIFY(ofA && ofB);
        QCOMPARE(ofA->outbound.key(), ofB->inbound.key());
        QCOMPARE(ofA->inbound.key(), ofB->outbound.key());
        QVERIFY(ofA->outbound.key() != ofA->inbound.key());
        // The direction follows from the order of the two static keys and not from who started the
        // handshake. Here A always starts it, yet its outbound direction may be either one,
        // depending on the keys generated.
        const bool aIsA = MeshMessagingService::_compareBytes(a_->keys.publicKey, b_->keys.publicKey) < 0;
        QCOMPARE(ofA->outbound.direction(), aIsA ? CipherDirection::aToB : CipherDirection::bToA);
        QCOMPARE(ofB->outbound.direction(), aIsA ? CipherDirection::bToA : CipherDirection::aToB);
        const QByteArray sealed = ofA->outbound.encrypt("audio", 9);
        // Opens the datagram with the bare AEAD call, so the test shows that both ends build the
        // same nonce from counter 9 and that no associated data is bound in.
        QCOMPARE(mesh_crypto::chachaPolyOpen(ofB->inbound.key(), ofB->inbound._buildNonce(9), {}, sealed),
                 QByteArray("audio"));
    }

    void compareBytesOrdersBytewiseThenByLength_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << QByteArray("\x01\x02", 2) << QByteArray("\x01\x02", 2) << 0;
        // The second bytes, ff against 00, point the other way, so the row fails if anything after
        // the first difference has a say.
        QTest::newRow("first byte decides") << QByteArray("\x01\xff", 2) << QByteArray("\x02\x00", 2) << -1;
        // Read as signed char, 80 would be -128 and sort below 7f, which is 127. Both devices must
        // agree on the order, so bytes have to compare as 0 to 255.
        QTest::newRow("unsigned bytes") << QByteArray("\x80", 1) << QByteArray("\x7f", 1) << 1;
        QTest::newRow("prefix is smaller") << QByteArray("\x01", 1) << QByteArray("\x01\x00", 2) << -1;
    }

    void compareBytesOrdersBytewiseThenByLength()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, sign);
        const int result = MeshMessagingService::_compareBytes(a, b);
        QCOMPARE((result > 0) - (result < 0), sign);
        // Swapping the arguments must exactly negate the result: in the tie-break each device
        // compares from its own side, and one has to stay initiator while the other answers.
        QCOMPARE(MeshMessagingService::_compareBytes(b, a), -result);
    }

    void simultaneousHandshakesSettleOnTheSmallerKey()
    {
        // Both sends are issued before the event loop runs, so the two message 1 frames cross and
        // each side receives one while waiting for its own answer.
        const auto fromA = send(*a_, *b_, QStringLiteral("from-a"));
        const auto fromB = send(*b_, *a_, QStringLiteral("from-b"));
        settle();
        QVERIFY2(fromA->done && fromA->value, qPrintable(errorOf(*fromA)));
        QVERIFY2(fromB->done && fromB->value, qPrintable(errorOf(*fromB)));
        // The device that gives up its own handshake must still deliver the envelope that was
        // waiting on it, now over the session it answered.
        QCOMPARE(a_->receivedIds(), QStringList({"from-b"}));
        QCOMPARE(b_->receivedIds(), QStringList({"from-a"}));
        const bool aSmaller = MeshMessagingService::_compareBytes(a_->keys.publicKey, b_->keys.publicKey) < 0;
        const Device& smaller = aSmaller ? *a_ : *b_;
        const Device& larger = aSmaller ? *b_ : *a_;
        QCOMPARE(smaller.handshakesSent(), 1);  // its message 1 only
        QCOMPARE(larger.handshakesSent(), 2);   // its message 1, then the answer
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] simultaneous handshake, keeping initiator role")));
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] simultaneous handshake, answering as responder")));
        QCOMPARE(a_->service->datagramCiphersFor(b_->peer())->outbound.key(),
                 b_->service->datagramCiphersFor(a_->peer())->inbound.key());
    }

    void initiatorWithoutAnswerResetsAfterTenSeconds()
    {
        b_->transport.setFilter([](const Frame& frame, QByteArray&) {
            return frame.type == FrameType::handshake ? Fate::drop : Fate::deliver;
        });
        const auto lost = send(*a_, *b_, QStringLiteral("m1"));
        settle();
        // One millisecond before the limit the send must still be pending; the next step lands
        // exactly on 10,000 ms and must end it.
        advance(9999ms);
        QVERIFY(!lost->done);
        advance(1ms);
        QVERIFY(lost->done);
        QVERIFY(lost->errorAs<MeshTimeoutError>());
        QCOMPARE(errorOf(*lost), QStringLiteral("handshake did not complete"));
        QVERIFY(log_->contains(QStringLiteral("[mesh-send] handshake TIMEOUT")));
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] no msg2 within 10s, giving up the handshake pk=%1...")
                                   .arg(b_->peer().toHex().left(12))));

        b_->transport.setFilter({});
        const auto sent = send(*a_, *b_, QStringLiteral("m2"));
        settle();
        QVERIFY2(sent->done && sent->value, qPrintable(errorOf(*sent)));
        // One message 1 for each attempt: the second send started anew and did not wait on the
        // abandoned handshake.
        QCOMPARE(a_->handshakesSent(), 2);
        QCOMPARE(b_->receivedIds(), QStringList({"m2"}));
    }

    void envelopeOverOneFrameIsRefusedBeforeSealing_data()
    {
        QTest::addColumn<int>("over");  // bytes past the largest plaintext one frame can carry
        QTest::newRow("exactly fits") << 0;
        QTest::newRow("one byte over") << 1;
    }

    void envelopeOverOneFrameIsRefusedBeforeSealing()
    {
        QFETCH(int, over);
        establish();
        // Measures the envelope's JSON without its text by taking off the 5 bytes of "hello". If
        // that came to 200 bytes, the text would need 65,519 - 200 = 65,319 characters to fill one
        // frame.
        const qsizetype frame = envelope(QStringLiteral("big")).toJson().toJson().size() - 5;  // "hello"
        const QString text(MeshMessagingService::kMaxSealedPlaintext - frame + over, QLatin1Char('x'));
        QCOMPARE(envelope(QStringLiteral("big"), text).toJson().toJson().size(), 65519 + over);
        const qsizetype dataBefore = a_->dataSent();
        const auto big = send(*a_, *b_, QStringLiteral("big"), text);
        settle();
        if (over == 0) {
            QVERIFY2(big->done && big->value, qPrintable(errorOf(*big)));
            QCOMPARE(b_->received.last().envelope.text.size(), text.size());
            // The 65,519 bytes of plaintext plus the 16-byte tag give exactly the payload limit of
            // 65,535.
            QCOMPARE(a_->transport.sent().last().payload.size(), 65535);
        } else {
            QVERIFY(big->errorAs<MeshArgumentError>());
            QCOMPARE(errorOf(*big), QStringLiteral("Frame payload over 65535 bytes"));
            QCOMPARE(a_->dataSent(), dataBefore);
        }
        // No counter value was spent on a refused envelope: the next one opens.
        const auto next = send(*a_, *b_, QStringLiteral("next"));
        settle();
        QVERIFY(next->done && next->value);
        QCOMPARE(b_->receivedIds().last(), QStringLiteral("next"));
        QCOMPARE(a_->handshakesSent(), 1);
    }

    // The test plays B with raw Noise objects, so it can seal any plaintext A must cope with.
    void malformedDataFramesKeepTheSessionWhereTheyShould_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<bool>("sealed");    // false: the bytes go out as the payload, unsealed
        QTest::addColumn<bool>("tampered");  // one ciphertext byte flipped after sealing
        QTest::addColumn<QString>("logged");
        const QByteArray valid = envelope(QStringLiteral("odd")).toJson().toJson();
        QByteArray wrongTypes = valid;
        // Works on the serialised bytes, so the search text must match the JSON output exactly,
        // spacing included. Otherwise nothing is replaced and the row would send a valid envelope.
        wrongTypes.replace("\"v\":1", "\"v\":\"1\"");
        QByteArray badSentAt = valid;
        badSentAt.replace("2026-01-01T12:00:00.250Z", "yesterday");
        const QString decodeFailed = QStringLiteral("[mesh-frame] envelope decode failed: ");
        // One byte short of a 16-byte tag. It has to go out unsealed, because sealing even an
        // empty plaintext already yields 16 bytes.
        QTest::newRow("15 bytes") << QByteArray(15, '\x01') << false << false << decodeFailed + "ciphertext too short";
        QTest::newRow("bad tag") << valid << true << true << QStringLiteral("[mesh-frame] decrypt failed: ");
        QTest::newRow("not UTF-8") << QByteArray("{\"v\":\xff\xfe}") << true << false
                                   << decodeFailed + "Envelope: invalid UTF-8";
        QTest::newRow("not JSON") << QByteArray("{\"v\":1,") << true << false
                                  << decodeFailed + "Envelope: invalid JSON";
        QTest::newRow("a JSON array") << QByteArray("[1,2,3]") << true << false
                                      << decodeFailed + "Envelope: not a JSON object";
        QTest::newRow("wrong types") << wrongTypes << true << false
                                     << decodeFailed + "Envelope: missing or wrong-typed field";
        QTest::newRow("bad sentAt") << badSentAt << true << false
                                    << decodeFailed + "Envelope: invalid sentAt timestamp";
    }

    void malformedDataFramesKeepTheSessionWhereTheyShould()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(bool, sealed);
        QFETCH(bool, tampered);
        // With the service running, it would handle A's frames as well and react to sessions it
        // knows nothing about.
        QFETCH(QString, logged);
        // B's service steps aside; the test speaks for B over B's end of the link.
        b_->service.reset();
        QList<Frame> toB;
        // Declared after the list, so it is destroyed first and takes the connection with it; the
        // lambda can never append to a list that is gone.
        QObject context;
        connect(&b_->transport, &MeshTransport::inbound, &context, [&toB](const InboundFrame& frame) {
            toB.append(Frame{Frame::kVersion, frame.type, frame.peer, frame.payload});
        });
        // Settles after each frame, so A's complete reaction, including any reply added to the
        // list, is there when the next line runs.
        const auto sendAsB = [this](FrameType type, const QByteArray& payload) {
            QCoro::waitFor(b_->transport.send(a_->peer(), frameBytes(type, b_->peer(), payload)));
            settle();
        };
        NoiseIKHandshake handshake =
            NoiseIKHandshake::startInitiator(b_->keys.privateKey, b_->keys.publicKey, {}, a_->keys.publicKey);
        sendAsB(FrameType::handshake, handshake.writeMessage1({}));
        QCOMPARE(toB.size(), 1);
        handshake.readMessage2(toB[0].payload);
        const NoiseIKHandshake::Result keys = handshake.finalizeWithHash();
        NoiseSession session(keys.k1, keys.k2, keys.handshakeHash);

        // An unsealed payload uses up no counter of this session, so in the 15-byte row the
        // envelope sent afterwards is the first one sealed.
        const QByteArray genuine = sealed ? session.encrypt(plaintext) : plaintext;
        QByteArray payload = genuine;
        // The last byte lies in the tag, so authentication fails although the encrypted text is
        // untouched. The genuine bytes stay as they were for sending again.
        if (tampered)
            payload[payload.size() - 1] = char(payload[payload.size() - 1] ^ 0x01);
        sendAsB(FrameType::data, payload);
        QVERIFY2(log_->contains(logged), qPrintable(log_->lines().join('\n')));
        QVERIFY(a_->received.isEmpty());

        if (tampered) {
            // The old session stays until the recovery handshake completes: the frame as it was
            // sealed still opens.
            sendAsB(FrameType::data, genuine);
            // The genuine frame has the same counter as the tampered one, so it opens only if the
            // failed attempt did not use that counter up.
            QCOMPARE(a_->receivedIds(), QStringList({"odd"}));
            advance(200ms);
            // The genuine frame opening in between does not call off the recovery. A now sends a
            // message 1 of its own, 96 bytes long, although B started the first handshake.
            QCOMPARE(toB.size(), 2);
            QCOMPARE(toB[1].type, FrameType::handshake);
            QCOMPARE(toB[1].payload.size(), 96);
        } else {
            // Where the bad envelope was sealed, this one has the next counter, so it opens only
            // if A moved on after decrypting contents it could not parse.
            sendAsB(FrameType::data, session.encrypt(envelope(QStringLiteral("after")).toJson().toJson()));
            QCOMPARE(a_->receivedIds(), QStringList({"after"}));
            advance(300ms);
            QCOMPARE(toB.size(), 1);  // no recovery
        }
    }

    void message1OfAnotherKeyLeavesTheSessionAlone()
    {
        establish();
        Device impostor(*clock_);
        // Makes the impostor a known contact, so being unknown cannot be what gets its handshake
        // refused. What remains is the mismatch between the key proven in message 1 and the sender
        // named in the frame.
        a_->knows(impostor);
        NoiseIKHandshake handshake =
            NoiseIKHandshake::startInitiator(impostor.keys.privateKey, impostor.keys.publicKey, {}, a_->keys.publicKey);
        const qsizetype sentBefore = a_->transport.sent().size();
        a_->transport.receive(frameBytes(FrameType::handshake, b_->peer(), handshake.writeMessage1({})));
        settle();
        QVERIFY(log_->contains(QStringLiteral("[mesh-handshake] msg1 static key is not the sender's, dropped")));
        QCOMPARE(a_->transport.sent().size(), sentBefore);
        const auto fromB = send(*b_, *a_, QStringLiteral("same-session"));
        const auto fromA = send(*a_, *b_, QStringLiteral("same-session"));
        settle();
        QVERIFY(fromA->done && fromA->value && fromB->done && fromB->value);
        QCOMPARE(a_->receivedIds(), QStringList({"same-session"}));
        QCOMPARE(b_->receivedIds().last(), QStringLiteral("same-session"));
        QCOMPARE(a_->handshakesSent(), 1);
    }

    void unauthenticatedMessage1sNeitherResetNorCount()
    {
        establish();
        // Six is one more than the limit of 5. Had these frames counted as resets, the real
        // restart further down would be refused.
        for (int i = 0; i < 6; ++i)
            a_->transport.receive(frameBytes(FrameType::handshake, b_->peer(), mesh_crypto::randomBytes(96)));
        settle();
        QCOMPARE(log_->matching(QStringLiteral("[mesh-frame] frame handling failed: ")).size(), 6);
        QVERIFY(!log_->contains(QStringLiteral("peer reset detected")));
        const auto stillThere = send(*b_, *a_, QStringLiteral("still-there"));
        settle();
        QCOMPARE(a_->receivedIds(), QStringList({"still-there"}));

        // The genuine restart behind them is still allowed.
        b_->restart();
        const auto restarted = send(*b_, *a_, QStringLiteral("restarted"));
        settle();
        QVERIFY2(restarted->done && restarted->value, qPrintable(errorOf(*restarted)));
        QVERIFY(!log_->contains(QStringLiteral("reset suppressed")));
        QCOMPARE(a_->receivedIds().last(), QStringLiteral("restarted"));
    }

    void disposeStopsTheTransportAndClosesInbound()
    {
        establish();
        bool closed = false;
        connect(a_->service.get(), &MeshMessagingService::inboundClosed, this, [&closed] { closed = true; });
        QCoro::waitFor(a_->service->dispose());
        QVERIFY(closed);
        QVERIFY(a_->transport.isDisposed());
        QVERIFY(a_->service->isDisposed());
        // The service object still exists after dispose(), so the call is valid and must fail with
        // a state error straight away, without waiting 10 s for a handshake.
        const auto late = send(*a_, *b_, QStringLiteral("late"));
        settle();
        QVERIFY(late->errorAs<MeshStateError>());
    }
};

// Provides a main() with a QCoreApplication, enough for the event loop that settle() drives
// without any GUI. The moc include below is needed because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(MeshMessagingServiceTest)
#include "mesh_messaging_service_test.moc"
