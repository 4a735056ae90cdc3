// Mesh voice calls between two devices over the in-process link with real Noise sessions, the real
// Opus library and fake audio, all on virtual time. A "raw" device speaks the call envelopes by
// hand where a test needs to play the peer exactly.
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/log_capture.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/voice/mesh_voice_frame.h"
#include "app/features/mesh/data/voice/mesh_voice_service.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/testing/in_process_mesh_transport.h"

#include <QCoreApplication>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Runs sixty rounds, since handling one event can queue the next, as when a reply follows an
// invitation. The rounds do not move the fake clock, so virtual time passes only through
// advance().
void voiceSettle()
{
    for (int i = 0; i < 60; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The failure of a task, or empty when it succeeds. (waitFor itself never returns from a task that
// throws.)
QString callErrorOf(QCoro::Task<> task)
{
    // The lambda captures nothing and takes the task as a parameter, so the task lives in the
    // coroutine's own frame for as long as that runs.
    auto run = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const std::exception& error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    return QCoro::waitFor(run(std::move(task)));
}

// One device on the link: keys, contact table, messaging service and, unless raw, a voice service
// whose engines run fake audio.
struct VoiceDevice {
    // The lambdas below capture `this`, so a device must stay at one address once built; the
    // fixture holds each one through a unique_ptr.
    VoiceDevice(FakeClock& clock, bool withVoice) : clock(clock)
    {
        const mesh_crypto::X25519KeyPair pair = mesh_crypto::x25519Generate();
        keys = MeshStaticKeyPair{pair.privateKey, pair.publicKey};
        messaging = std::make_unique<MeshMessagingService>(transport, contacts, keys, clock);
        // Keeps what this device receives, with or without a voice service, so a test reads here
        // what the other side has sent.
        QObject::connect(messaging.get(), &MeshMessagingService::inbound, messaging.get(),
                         [this](const InboundEnvelope& e) { envelopes.append(e.envelope); });
        QObject::connect(&transport, &MeshTransport::inboundDatagram, &transport,
                         [this](const InboundDatagram& d) { datagrams.append(d); });
        // A raw device stops here: voice, capture and playback stay null, so state() must not be
        // called on it.
        if (!withVoice)
            return;
        voice = std::make_unique<MeshVoiceService>(
            *messaging, transport, clock,
            [this]() -> std::unique_ptr<MeshVoiceAudioEngine> {
                // A test sets engineError to make the factory throw, as it would if the audio
                // engine could not be built.
                if (!engineError.isEmpty())
                    throw MeshStateError(engineError.toStdString());
                auto mic = std::make_unique<FakeFrameCapture>(this->clock);
                auto speaker = std::make_unique<RecordingFramePlayback>();
                // Plain pointers are taken before ownership moves into the engine. They are valid
                // only while that engine lives, so tests read them during an active call; the next
                // engine replaces them.
                capture = mic.get();
                playback = speaker.get();
                return std::make_unique<MeshVoiceAudioEngine>(std::move(mic), std::move(speaker), this->clock);
            },
            [this] { return busy; });
        // Connected before start(), so changes from the start on are recorded.
        QObject::connect(&voice->states(), &MeshCallStates::changed, &transport,
                         [this](const CallState& s) { states.append(s); });
        voice->start();
    }

    PeerId peer() const { return PeerId(keys.publicKey); }
    // The contact's own id is random; what ties the two devices together is the device key listed
    // under it.
    void knows(const VoiceDevice& other) { contacts->addContact(PeerId(mesh_crypto::randomBytes(32)), {other.peer()}); }
    void startMessaging() { QCoro::waitFor(messaging->start(QStringLiteral("zorva-mesh-u"))); }
    // Keeps the order of arrival, so last() on the result is the newest envelope of that type.
    QList<Envelope> envelopesOfType(const QString& type) const
    {
        QList<Envelope> out;
        for (const Envelope& e : envelopes)
            if (e.type == type)
                out << e;
        return out;
    }
    // Sends a call envelope by hand (the raw peer's side of a call).
    void sendCall(const QString& type, std::int64_t callId, const VoiceDevice& to, QJsonObject extra = {})
    {
        sendRaw(MeshVoiceService::callEnvelope(type, callId, clock.now(), extra), to);
    }
    // Takes any envelope, so a test can alter one before sending it. It settles before returning,
    // so the peer's new state and its reply can be checked on the next line.
    void sendRaw(Envelope envelope, const VoiceDevice& to)
    {
        QCoro::waitFor(messaging->sendEnvelope(std::move(envelope), to.peer()));
        voiceSettle();
    }
    const CallState& state() const { return voice->current(); }

    // Refers to the fixture's clock, which must outlive the device.
    FakeClock& clock;
    MeshStaticKeyPair keys;
    std::shared_ptr<ContactKeyStore> contacts = std::make_shared<ContactKeyStore>();
    // Members are destroyed in reverse order, so voice goes before messaging, and messaging before
    // the transport that both were given.
    InProcessMeshTransport transport;
    std::unique_ptr<MeshMessagingService> messaging;
    std::unique_ptr<MeshVoiceService> voice;
    QList<Envelope> envelopes;
    QList<InboundDatagram> datagrams;
    QList<CallState> states;
    FakeFrameCapture* capture = nullptr;
    RecordingFramePlayback* playback = nullptr;
    QString engineError;
    bool busy = false;
};

}  // namespace

// Each test works on two linked devices. B always runs the real voice service, while A is either a
// second real one or a raw device whose messages the test sends itself. The clock is declared
// first, so it is destroyed after the devices that refer to it.
class MeshVoiceServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<VoiceDevice> a_;
    std::unique_ptr<VoiceDevice> b_;

    // The last step is cut to what remains: 250 ms is run as 100, 100 and 50.
    void advance(std::chrono::milliseconds by)
    {
        // In 100 ms steps, so that what a timer sends is delivered before the next one fires.
        for (auto left = by; left > 0ms; left -= 100ms) {
            clock_->advance(std::min<std::chrono::milliseconds>(left, 100ms));
            voiceSettle();
        }
    }

    void pair(bool aHasVoice)
    {
        a_ = std::make_unique<VoiceDevice>(*clock_, aHasVoice);
        b_ = std::make_unique<VoiceDevice>(*clock_, true);
        InProcessMeshTransport::link(a_->transport, b_->transport);
        a_->knows(*b_);
        b_->knows(*a_);
        a_->startMessaging();
        b_->startMessaging();
    }

    // The raw device A invites B with call 42 and B answers; both hold a session afterwards.
    void rawCallActive()
    {
        // A is raw and sends nothing by itself. From here on B's call lives only as long as the
        // test supplies keepalives or datagrams that open.
        pair(false);
        a_->sendCall("call_invite", 42, *b_);
        QVERIFY(std::holds_alternative<IncomingState>(b_->state()));
        QCoro::waitFor(b_->voice->accept());
        voiceSettle();
        QVERIFY(std::holds_alternative<ActiveState>(b_->state()));
    }

    // A datagram as A would send it to B for call 42, sealed with A's outbound key or `forged`.
    void datagramFromA(quint64 sequence, bool forged)
    {
        const auto ciphers = a_->messaging->datagramCiphersFor(b_->peer());
        QVERIFY(ciphers);
        // The forged payload is 40 equal bytes that no key has sealed, so it cannot be opened. The
        // genuine one is sealed under the same sequence number that the frame carries, because the
        // receiver needs that number to open it.
        const QByteArray sealed =
            forged ? QByteArray(40, '\x5a') : ciphers->outbound.encrypt(QByteArray("opus?"), sequence);
        // Raised directly on B's transport, past A's transport and the link, so the test decides
        // the sender and the exact bytes.
        emit b_->transport.inboundDatagram(
            InboundDatagram{a_->peer(), MeshVoiceFrame{MeshVoiceFrameType::audio, 42, sequence, sealed}.encode()});
        voiceSettle();
    }

private slots:
    void init() { clock_ = std::make_unique<FakeClock>(); }
    void cleanup()
    {
        // The devices go while the clock still exists, and the events they leave behind are run
        // before the next test's init() replaces it.
        a_.reset();
        b_.reset();
        voiceSettle();
    }

    void callRunsBothWaysAndNeverReusesASequence()
    {
        pair(true);
        QCoro::waitFor(a_->voice->placeCall(b_->peer()));
        voiceSettle();
        const auto* inviting = std::get_if<InvitingState>(&a_->state());
        QVERIFY(inviting);
        const auto* incoming = std::get_if<IncomingState>(&b_->state());
        QVERIFY(incoming);
        // Both sides must name the call by the same id, since later messages are matched to the
        // call through it.
        QCOMPARE(incoming->callId, inviting->callId);
        QCOMPARE(incoming->peer, a_->peer());

        QCoro::waitFor(b_->voice->accept());
        voiceSettle();
        QVERIFY(std::holds_alternative<ActiveState>(a_->state()));
        QVERIFY(std::holds_alternative<ActiveState>(b_->state()));
        const Envelope accept = a_->envelopesOfType("call_accept").last();
        QCOMPARE(accept.extra->value("codec_params").toObject().value("bitrate").toInt(), 24000);
        // The conversation id holds the call id in base 16: call 42 would give "call-2a".
        QCOMPARE(accept.convId, "call-" + QString::number(inviting->callId, 16));

        advance(1000ms);
        QVERIFY(std::holds_alternative<ActiveState>(a_->state()));
        // A lower bound rather than an exact count: 40 in one second allows 25 ms for each
        // datagram on average, so the test does not depend on the moment the first frame is
        // captured.
        QVERIFY(a_->datagrams.size() >= 40);
        QVERIFY(b_->datagrams.size() >= 40);
        // What A sent opens with B's inbound key, numbered from 1 in order.
        const auto bKeys = b_->messaging->datagramCiphersFor(a_->peer());
        QVERIFY(bKeys);
        // The number is also an input to the cipher, so it must not repeat under one key. After
        // the loop `expected` is one past the last number seen.
        quint64 expected = 1;
        for (const InboundDatagram& d : b_->datagrams) {
            const MeshVoiceFrame frame = MeshVoiceFrame::decode(d.bytes);
            QCOMPARE(frame.sequence, expected++);
            QVERIFY(!bKeys->inbound.decrypt(frame.payload, frame.sequence).isEmpty());
        }
        // Both speakers play what the other captured.
        QVERIFY(a_->playback->pushed().size() >= 40);
        QVERIFY(b_->playback->pushed().size() >= 40);
        QVERIFY(a_->envelopesOfType("call_keepalive").size() >= 1);

        a_->voice->hangUp();
        voiceSettle();
        // The side that hangs up and the side that is told so end with different reasons for the
        // same call.
        QCOMPARE(a_->state(), CallState(EndedState{inviting->callId, EndReason::userHangup}));
        QCOMPARE(b_->state(), CallState(EndedState{inviting->callId, EndReason::remoteHangup}));
        // If 50 datagrams were checked, `expected` is 51 and this is 50, so the second call must
        // open with 51. The clock has stood still since the count.
        const quint64 lastOfFirstCall = expected - 1;
        advance(2000ms);
        QVERIFY(std::holds_alternative<IdleState>(a_->state()));
        QVERIFY(std::holds_alternative<IdleState>(b_->state()));

        // A second call over the same session goes on with the session's numbering.
        b_->datagrams.clear();
        QCoro::waitFor(a_->voice->placeCall(b_->peer()));
        voiceSettle();
        QCoro::waitFor(b_->voice->accept());
        advance(200ms);
        QVERIFY(!b_->datagrams.isEmpty());
        QCOMPARE(MeshVoiceFrame::decode(b_->datagrams.first().bytes).sequence, lastOfFirstCall + 1);
    }

    void keepalivesHoldTheCallAndOnlyAuthenticDatagramsCount()
    {
        rawCallActive();
        // Keepalives every 2.5 s keep it.
        for (int i = 0; i < 3; ++i) {
            // Steps of 2.5 s stay inside the 3 s limit, so every keepalive arrives in time; the
            // last one comes at 7.5 s.
            advance(2500ms);
            a_->sendCall("call_keepalive", 42, *b_);
        }
        QVERIFY(std::holds_alternative<ActiveState>(b_->state()));
        // A datagram that opens restarts the watchdog...
        advance(2000ms);
        // Sent at 9.5 s. Without it the call would end at 10.5 s, 3 s after the last keepalive;
        // with it the limit moves to 12.5 s.
        datagramFromA(1, false);
        // ...forged ones do not: the call ends 3 s after the authentic one.
        advance(1000ms);
        // The forged datagrams arrive at 10.5 s and 11.5 s. If either counted, the call would
        // outlive 12.5 s and the check for noKeepalive would fail. That B is still active at 11.5
        // s shows that the authentic one did count.
        datagramFromA(2, true);
        advance(1000ms);
        datagramFromA(3, true);
        QVERIFY(std::holds_alternative<ActiveState>(b_->state()));
        advance(1000ms);
        QCOMPARE(b_->state(), CallState(EndedState{42, EndReason::noKeepalive}));
        // The engine, and with it B's microphone, is gone: nothing more reaches A.
        const qsizetype heard = a_->datagrams.size();
        advance(200ms);
        QCOMPARE(a_->datagrams.size(), heard);
        // B's own keepalives went out every second while it was active.
        QVERIFY(a_->envelopesOfType("call_keepalive").size() >= 9);
    }

    void invitationsWhileBusyAreRefused()
    {
        pair(false);
        // A text "call_id" is no call id.
        Envelope textId = MeshVoiceService::callEnvelope("call_invite", 12, clock_->now());
        // Only the type of the id changes; the envelope is otherwise a proper invitation, so the
        // id alone is why B stays idle.
        textId.extra->insert("call_id", "12");
        a_->sendRaw(textId, *b_);
        QVERIFY(std::holds_alternative<IdleState>(b_->state()));

        a_->sendCall("call_invite", 42, *b_);
        a_->sendCall("call_invite", 43, *b_);
        // The time is copied from the state itself, so the comparison is really about peer and id:
        // call 42 keeps ringing after 43 came in.
        QCOMPARE(b_->state(), CallState(IncomingState{a_->peer(), 42, std::get<IncomingState>(b_->state()).at}));
        const QList<Envelope> busy = a_->envelopesOfType("call_reject");
        // Exactly one refusal, for 43. The invitation with the text id was dropped without an
        // answer.
        QCOMPARE(busy.size(), 1);
        QCOMPARE(MeshVoiceService::callIdOf(busy[0]), std::optional<std::int64_t>(43));
        QCOMPARE(busy[0].extra->value("reason").toString(), QStringLiteral("busy"));

        // "call_end" for another call changes nothing; for this one it ends it.
        a_->sendCall("call_end", 7, *b_);
        QVERIFY(std::holds_alternative<IncomingState>(b_->state()));
        a_->sendCall("call_end", 42, *b_);
        QCOMPARE(b_->state(), CallState(EndedState{42, EndReason::remoteHangup}));

        // One second after the end: still busy; after the return to idle: taken.
        advance(1000ms);
        a_->sendCall("call_invite", 44, *b_);
        // The second refusal is for 44, because an ended call keeps B busy until it returns to
        // idle, which takes more than one second and at most two.
        QCOMPARE(a_->envelopesOfType("call_reject").size(), 2);
        advance(1000ms);
        QVERIFY(std::holds_alternative<IdleState>(b_->state()));
        a_->sendCall("call_invite", 45, *b_);
        QVERIFY(std::holds_alternative<IncomingState>(b_->state()));

        // The owner's busy test refuses while idle too.
        QCoro::waitFor(b_->voice->reject());
        advance(2000ms);
        b_->busy = true;
        a_->sendCall("call_invite", 46, *b_);
        QVERIFY(std::holds_alternative<IdleState>(b_->state()));
        // Declining call 45 sent a "call_reject" as well, so the test looks at the newest one
        // instead of counting them.
        QCOMPARE(MeshVoiceService::callIdOf(a_->envelopesOfType("call_reject").last()),
                 std::optional<std::int64_t>(46));
    }

    void acceptAndRejectNeedAnInvitation()
    {
        pair(false);
        QCOMPARE(callErrorOf(b_->voice->accept()),
                 QStringLiteral("accept(): not in IncomingState (current=IdleState)"));
        QCOMPARE(callErrorOf(b_->voice->reject()),
                 QStringLiteral("reject(): not in IncomingState (current=IdleState)"));
        a_->sendCall("call_invite", 42, *b_);
        // Called without a reason, reject() tells the peer "declined", while B's own state records
        // userHangup.
        QCoro::waitFor(b_->voice->reject());
        voiceSettle();
        QCOMPARE(b_->state(), CallState(EndedState{42, EndReason::userHangup}));
        QCOMPARE(a_->envelopesOfType("call_reject").last().extra->value("reason").toString(),
                 QStringLiteral("declined"));
        // Once declined, the call cannot be accepted any more. The message spells out the ended
        // state with its fields, where the idle state above gives only its name.
        QCOMPARE(callErrorOf(b_->voice->accept()),
                 QStringLiteral("accept(): not in IncomingState (current=EndedState(callId: "
                                "42, reason: EndReason.userHangup))"));
    }

    void anEngineThatCannotStartEndsTheCallWithError()
    {
        pair(false);
        b_->engineError = QStringLiteral("Opus library not available: libopus.so: cannot open shared object file");
        a_->sendCall("call_invite", 42, *b_);
        // Created just before accept(), so the log line checked below must come from entering the
        // call.
        LogCapture log;
        // The engine's failure must not leave accept() as an exception, because waitFor would then
        // never return. It shows only in the state and the log.
        QCoro::waitFor(b_->voice->accept());
        voiceSettle();
        QCOMPARE(b_->state(), CallState(EndedState{42, EndReason::error}));
        QVERIFY(log.contains(QStringLiteral("[mesh-voice] entering the call failed: Opus library not available")));
        advance(2000ms);
        QVERIFY(std::holds_alternative<IdleState>(b_->state()));
    }

    void anUnansweredCallTimesOut()
    {
        pair(true);
        QCoro::waitFor(a_->voice->placeCall(b_->peer()));
        voiceSettle();
        // Copied out now, because the timeout replaces the InvitingState that holds it.
        const std::int64_t callId = std::get<InvitingState>(a_->state()).callId;
        advance(MeshVoiceService::kInviteTimeout);
        QCOMPARE(a_->state(), CallState(EndedState{callId, EndReason::inviteTimeout}));
        // The callee stops ringing.
        QCOMPARE(b_->state(), CallState(EndedState{callId, EndReason::remoteHangup}));
    }

    void malformedDatagramsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray::fromHex("10000000");
        QTest::newRow("unknown type") << QByteArray::fromHex("99000000000000000000000001ff");
        // This one is encoded as a proper frame, but it names call 7 while call 42 is the active
        // one.
        QTest::newRow("other call") << MeshVoiceFrame{MeshVoiceFrameType::audio, 7, 1, QByteArray(20, 'x')}.encode();
    }

    void malformedDatagramsAreDropped()
    {
        QFETCH(QByteArray, bytes);
        rawCallActive();
        advance(2000ms);
        // Sent 2 s into the silence. If it counted as a sign of life, the call would last until 5
        // s; ending at 3 s proves that it was dropped.
        emit b_->transport.inboundDatagram(InboundDatagram{a_->peer(), bytes});
        voiceSettle();
        advance(1000ms);
        QCOMPARE(b_->state(), CallState(EndedState{42, EndReason::noKeepalive}));
    }
};

// A core application is enough: voiceSettle() needs an event loop, and no test makes a widget.
QTEST_GUILESS_MAIN(MeshVoiceServiceTest)
#include "mesh_voice_service_test.moc"
