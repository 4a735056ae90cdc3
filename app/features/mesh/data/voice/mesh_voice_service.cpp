/*
 * Drives one call at a time through its states and carries its sealed audio both ways. Envelopes
 * reach onEnvelope, which checks them against the current call; accept() and onRemoteAccept() then
 * meet in enterOrEnd, and enterActive starts the audio engine before it installs the engine,
 * ciphers and timers. Captured packets leave through sendVoice, and datagrams come in through
 * onDatagram to the engine's jitter buffer. setState is the one place that changes the state, and
 * exitActive takes the audio down. Work that waits may be overtaken meanwhile, so it rechecks a
 * QPointer to the service or the generation_ counter before it touches members.
 */
#include "app/features/mesh/data/voice/mesh_voice_service.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/data/voice/mesh_voice_frame.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QPointer>
#include <QtEndian>

#include <cmath>

namespace zorva {

Q_LOGGING_CATEGORY(lcMeshVoice, "zorva.mesh.voice")

namespace {

// The shared "call_" prefix is what onEnvelope filters on first. A new type must also be added to
// its list of accepted types there, or it is ignored.
const QString kCallInvite = QStringLiteral("call_invite");
const QString kCallAccept = QStringLiteral("call_accept");
const QString kCallReject = QStringLiteral("call_reject");
const QString kCallEnd = QStringLiteral("call_end");
const QString kCallKeepalive = QStringLiteral("call_keepalive");

quint32 secureRandom32()
{
    const QByteArray bytes = mesh_crypto::randomBytes(4);
    return qFromBigEndian<quint32>(bytes.constData());
}

QString callHex(std::int64_t callId) { return QString::number(callId, 16); }

}  // namespace

// Keeps references to the messaging service, transport and clock, so they have to stay valid while
// the service uses them. isBusy may be empty, which counts as not busy.
MeshVoiceService::MeshVoiceService(MeshMessagingService& messaging, MeshTransport& transport, Clock& clock,
                                   MeshVoiceAudioEngineFactory engineFactory, std::function<bool()> isBusy,
                                   QObject* parent)
    : QObject(parent), messaging_(messaging), transport_(transport), clock_(clock),
      engineFactory_(std::move(engineFactory)), isBusy_(std::move(isBusy))
{
}

MeshVoiceService::~MeshVoiceService() { dispose(); }

void MeshVoiceService::start()
{
    // A second round of connections would handle each envelope and datagram twice.
    if (started_ || closed_)
        return;
    started_ = true;
    connect(&messaging_, &MeshMessagingService::inbound, this, &MeshVoiceService::onEnvelope);
    connect(&transport_, &MeshTransport::inboundDatagram, this, &MeshVoiceService::onDatagram);
}

Envelope MeshVoiceService::callEnvelope(const QString& type, std::int64_t callId, const Instant& sentAt,
                                        QJsonObject extra)
{
    // Written after the caller's fields, so a "call_id" among them is replaced. For id 255 the
    // texts below become "call-ff" and "ff".
    extra.insert(QStringLiteral("call_id"), QJsonValue(qint64(callId)));
    return Envelope{1, type, QStringLiteral("call-") + callHex(callId), callHex(callId), QString(), sentAt, extra};
}

std::optional<std::int64_t> MeshVoiceService::callIdOf(const Envelope& envelope)
{
    if (!envelope.extra)
        return std::nullopt;
    const QJsonValue value = envelope.extra->value(QStringLiteral("call_id"));
    // A number sent as a string, such as "7", is refused here and not converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Integers only, and only those a JSON number carries exactly.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    // The checks above must come first: converting a double beyond the 64-bit range is undefined
    // behaviour. 5.5 fails the floor test and 1e300 the range test, while 2^53 itself still
    // passes.
    return std::int64_t(number);
}

// Every state change goes through here, so observers see each one. Once the service is disposed it
// does nothing, and late coroutines can neither publish a state nor start the idle timer.
void MeshVoiceService::setState(CallState state)
{
    if (closed_)
        return;
    current_ = std::move(state);
    states_.push(current_);
    if (const auto* ended = std::get_if<EndedState>(&current_)) {
        // Copied because `ended` points into current_, which may hold another state when the timer
        // fires. The timer then compares the id and leaves any other state alone.
        const std::int64_t callId = ended->callId;
        idleTimer_ = clock_.startTimer(kIdleAfterEnd, false, [this, callId] {
            const auto* still = std::get_if<EndedState>(&current_);
            if (still && still->callId == callId)
                setState(IdleState{});
        });
    }
}

std::optional<PeerId> MeshVoiceService::currentPeer() const
{
    if (const auto* s = std::get_if<IncomingState>(&current_))
        return s->peer;
    if (const auto* s = std::get_if<InvitingState>(&current_))
        return s->peer;
    if (const auto* s = std::get_if<ActiveState>(&current_))
        return s->peer;
    // An ended call has no peer here, although currentCallId() still names it. That is how
    // onEnvelope ignores late envelopes during the two seconds before idle.
    return std::nullopt;
}

std::optional<std::int64_t> MeshVoiceService::currentCallId() const
{
    if (const auto* s = std::get_if<IncomingState>(&current_))
        return s->callId;
    if (const auto* s = std::get_if<InvitingState>(&current_))
        return s->callId;
    if (const auto* s = std::get_if<ActiveState>(&current_))
        return s->callId;
    if (const auto* s = std::get_if<EndedState>(&current_))
        return s->callId;
    return std::nullopt;
}

void MeshVoiceService::onEnvelope(const InboundEnvelope& inbound)
{
    const Envelope& envelope = inbound.envelope;
    if (!envelope.type.startsWith(QStringLiteral("call_")))
        return;
    const std::optional<std::int64_t> callId = callIdOf(envelope);
    if (!callId)
        return;
    // Handled before the peer and id checks, because an invitation has no current call to match.
    if (envelope.type == kCallInvite) {
        onInvite(inbound.peer, *callId);
        return;
    }
    if (envelope.type != kCallAccept && envelope.type != kCallReject && envelope.type != kCallEnd
        && envelope.type != kCallKeepalive)
        return;
    // Everything but an invitation belongs to the current call and comes from its peer.
    const std::optional<PeerId> peer = currentPeer();
    // Both sides of the id comparison are optionals. The peer check comes first, so with no call
    // in progress the envelope is dropped here.
    if (!peer || *peer != inbound.peer || currentCallId() != callId)
        return;
    const std::int64_t id = *callId;
    if (envelope.type == kCallAccept) {
        // Only the side that rang can be accepted; in any other state the answer is ignored.
        if (std::holds_alternative<InvitingState>(current_))
            startDetached(onRemoteAccept(inbound.peer, id), QStringLiteral("[mesh-voice]"));
    } else if (envelope.type == kCallReject) {
        if (std::holds_alternative<InvitingState>(current_)) {
            inviteTimer_.reset();
            setState(EndedState{id, EndReason::rejectedByCallee});
        }
    } else if (envelope.type == kCallEnd) {
        // An end counts in the incoming, inviting and active states. The invite timer goes first
        // so that it cannot report a timeout afterwards, and exitActive also overtakes an audio
        // start that is still waiting.
        inviteTimer_.reset();
        setState(EndedState{id, EndReason::remoteHangup});
        startDetached(exitActive(), QStringLiteral("[mesh-voice]"));
    } else if (std::holds_alternative<ActiveState>(current_)) {
        restartWatchdog();
    }
}

void MeshVoiceService::onInvite(const PeerId& peer, std::int64_t callId)
{
    const bool busy = isBusy_ && isBusy_();
    // Any state but idle counts as busy, including the two seconds after an end. The refusal goes
    // to the inviting peer under its own call id, and the current state stays untouched.
    if (!std::holds_alternative<IdleState>(current_) || busy) {
        QJsonObject extra{{QStringLiteral("reason"), QStringLiteral("busy")}};
        sendDetached(callEnvelope(kCallReject, callId, clock_.now(), extra), peer);
        return;
    }
    setState(IncomingState{peer, callId, clock_.now()});
}

QCoro::Task<> MeshVoiceService::accept()
{
    const auto* incoming = std::get_if<IncomingState>(&current_);
    if (!incoming)
        throw MeshStateError(
            ("accept(): not in IncomingState (current=" + callStateText(current_) + ")").toStdString());
    // Copied before the first co_await: `incoming` points into current_, which can change while
    // the send is waiting.
    const PeerId peer = incoming->peer;
    const std::int64_t callId = incoming->callId;
    // 16000 samples a second in 20 ms frames make 320 samples a frame, and 24000 bits a second
    // average 60 bytes for each. onEnvelope reads only the call id, so these values are announced,
    // not negotiated here.
    QJsonObject codec{{QStringLiteral("audio"), QStringLiteral("opus")},
                      {QStringLiteral("rate"), 16000},
                      {QStringLiteral("channels"), 1},
                      {QStringLiteral("frame_ms"), 20},
                      {QStringLiteral("bitrate"), 24000},
                      {QStringLiteral("fec"), false}};
    // The remainder keeps the number within 0 to 4294967294; a draw of 4294967295 becomes 0.
    QJsonObject extra{{QStringLiteral("codec_params"), codec},
                      {QStringLiteral("datagram_seq_init"), qint64(secureRandom32() % 4294967295u)}};
    Envelope envelope = callEnvelope(kCallAccept, callId, clock_.now(), extra);
    QPointer<MeshVoiceService> self(this);
    co_await messaging_.sendEnvelope(std::move(envelope), peer);
    // The service may be destroyed during the send, so this check must come before any member is
    // used again.
    if (!self)
        co_return;
    co_await enterOrEnd(peer, callId);
}

QCoro::Task<> MeshVoiceService::reject(QString reason)
{
    const auto* incoming = std::get_if<IncomingState>(&current_);
    if (!incoming)
        throw MeshStateError(
            ("reject(): not in IncomingState (current=" + callStateText(current_) + ")").toStdString());
    const PeerId peer = incoming->peer;
    const std::int64_t callId = incoming->callId;
    QJsonObject extra{{QStringLiteral("reason"), reason}};
    Envelope envelope = callEnvelope(kCallReject, callId, clock_.now(), extra);
    QPointer<MeshVoiceService> self(this);
    co_await messaging_.sendEnvelope(std::move(envelope), peer);
    if (!self)
        co_return;
    // Reached only after the send succeeded; a failure leaves the invitation open to be answered
    // again. The reason text goes to the peer, while the local state records userHangup.
    setState(EndedState{callId, EndReason::userHangup});
}

QCoro::Task<> MeshVoiceService::onRemoteAccept(PeerId peer, std::int64_t callId)
{
    // Starting the audio takes time and the state stays inviting until it is done. Left running,
    // the invite timer could end a call that was just answered.
    inviteTimer_.reset();
    co_await enterOrEnd(peer, callId);
}

QCoro::Task<> MeshVoiceService::enterOrEnd(PeerId peer, std::int64_t callId)
{
    QPointer<MeshVoiceService> self(this);
    // C++ does not allow co_await inside a catch handler, so the failure is noted here and the
    // cleanup runs after the try block.
    bool failed = false;
    try {
        co_await enterActive(peer, callId);
    } catch (const std::exception& error) {
        qCWarning(lcMeshVoice).noquote() << "[mesh-voice] entering the call failed: " + QString::fromUtf8(error.what());
        failed = true;
    }
    if (!failed || !self)
        co_return;
    // The call may have ended while the audio was starting; the reason already published then
    // stays, and only a call still under way is marked as failed.
    if (currentCallId() == callId && !std::holds_alternative<EndedState>(current_))
        setState(EndedState{callId, EndReason::error});
    co_await exitActive();
}

QCoro::Task<> MeshVoiceService::enterActive(PeerId peer, std::int64_t callId)
{
    // Marks this attempt. A later enterActive, exitActive or dispose raises the counter, and the
    // attempt then knows after its wait that it was overtaken.
    const std::uint64_t generation = ++generation_;
    std::optional<MeshDatagramCiphers> ciphers;
    try {
        ciphers = messaging_.datagramCiphersFor(peer);
    } catch (const std::exception&) {
        // Missing ciphers do not stop the call from becoming active, but sendVoice and onDatagram
        // do nothing while ciphers_ is empty.
        ciphers.reset();
    }
    if (generation_ != generation)
        co_return;
    std::unique_ptr<MeshVoiceAudioEngine> engine = engineFactory_();
    QPointer<MeshVoiceService> self(this);
    // The engine stays in a local until it has started, so the other methods never meet a
    // half-started one in engine_.
    MeshVoiceAudioEngine* started = engine.get();
    try {
        co_await started->start();
    } catch (...) {
        // Whatever started before the failure goes with the engine.
        if (engine)
            startDetached(
                [](std::unique_ptr<MeshVoiceAudioEngine> e) -> QCoro::Task<> {
                    // The handler itself cannot co_await, so a detached coroutine owns the engine
                    // until it has stopped. A failure to stop is swallowed, and the caller gets
                    // the error of the start.
                    try {
                        co_await e->stop();
                    } catch (...) {
                    }
                }(std::move(engine)),
                QStringLiteral("[mesh-voice]"));
        throw;
    }
    if (!self)
        co_return;
    // Overtaken while starting: this attempt stops its own engine and leaves the members to
    // whoever raised the counter.
    if (generation_ != generation) {
        try {
            co_await started->stop();
        } catch (...) {
        }
        co_return;
    }
    // Ciphers, engine, peer and id are all in place before the active state is published, because
    // onDatagram and sendVoice depend on them from then on.
    ciphers_ = std::move(ciphers);
    engine_ = std::move(engine);
    outboundConnection_ = connect(engine_.get(), &MeshVoiceAudioEngine::outbound, this, &MeshVoiceService::sendVoice);
    activePeer_ = peer;
    activeCallId_ = callId;
    setState(ActiveState{peer, callId, clock_.now()});
    // Armed at once, so a peer that is silent from the very start also ends the call after 3 s.
    restartWatchdog();
    startKeepalive(peer, callId);
}

QCoro::Task<> MeshVoiceService::exitActive()
{
    // Makes an enterActive that is still waiting for its engine give up when it resumes.
    ++generation_;
    watchdog_.reset();
    keepalive_.reset();
    // Cut before the engine stops, so that nothing it still emits while stopping is sent to the
    // peer.
    QObject::disconnect(outboundConnection_);
    outboundConnection_ = {};
    // Taken out of the member before the wait, so a second exitActive finds no engine and does not
    // stop it again. After the co_await only locals are used, so the service may be gone by then.
    // A call that never became active has no engine to stop.
    std::unique_ptr<MeshVoiceAudioEngine> engine = std::move(engine_);
    ciphers_.reset();
    if (engine) {
        try {
            co_await engine->stop();
        } catch (const std::exception& error) {
            qCWarning(lcMeshVoice).noquote() << "[mesh-voice] audio stop failed: " + QString::fromUtf8(error.what());
        }
    }
}

void MeshVoiceService::sendVoice(const QByteArray& packet)
{
    if (!ciphers_)
        return;
    try {
        // The number is spent even if sealing fails afterwards, so it cannot be used for a second
        // packet. The peer sees such a failure as a gap.
        const quint64 sequence = ciphers_->takeSendSequence();
        // The sequence goes both into the cipher and into the frame header, since the receiver
        // needs the same number to open the payload.
        MeshVoiceFrame frame{MeshVoiceFrameType::audio, activeCallId_, sequence,
                             ciphers_->outbound.encrypt(packet, sequence)};
        QByteArray bytes = frame.encode();
        PeerId peer = activePeer_;
        startDetached(transport_.sendDatagram(std::move(peer), std::move(bytes)), QStringLiteral("[mesh-voice]"));
    } catch (const std::exception&) {
        // A packet that cannot be sealed or framed is dropped.
    }
}

void MeshVoiceService::onDatagram(const InboundDatagram& datagram)
{
    const auto* active = std::get_if<ActiveState>(&current_);
    if (!active || datagram.peer != active->peer || !ciphers_ || !engine_)
        return;
    try {
        const MeshVoiceFrame frame = MeshVoiceFrame::decode(datagram.bytes);
        // Frames carry only the low 32 bits of the id, so both sides are compared in that form:
        // 0x7701020304 arrives as 0x01020304.
        if (frame.callId != MeshVoiceFrame::wireCallId(active->callId))
            return;
        // Must come before the watchdog restart: a payload that does not open throws here, and
        // such a datagram must not keep the call alive.
        QByteArray packet = ciphers_->inbound.decrypt(frame.payload, frame.sequence);
        restartWatchdog();
        engine_->jitter().insert(frame.sequence, std::move(packet));
    } catch (const std::exception&) {
        // Not a voice frame of this call from this peer: dropped, and it keeps nothing alive.
    }
}

void MeshVoiceService::restartWatchdog()
{
    // Each call replaces the previous one-shot timer, so the 3 s count from the last sign of the
    // peer. With a keepalive each second, two in a row may be lost if the next one arrives in
    // time.
    watchdog_ = clock_.startTimer(kWatchdog, false, [this] {
        const auto* active = std::get_if<ActiveState>(&current_);
        if (!active)
            return;
        setState(EndedState{active->callId, EndReason::noKeepalive});
        startDetached(exitActive(), QStringLiteral("[mesh-voice]"));
    });
}

void MeshVoiceService::startKeepalive(const PeerId& peer, std::int64_t callId)
{
    // Repeats until exitActive or dispose drops the timer; the first envelope goes out after one
    // second. Peer and id are captured by value, so they do not depend on the current state.
    keepalive_ = clock_.startTimer(kKeepaliveInterval, true, [this, peer, callId] {
        sendDetached(callEnvelope(kCallKeepalive, callId, clock_.now()), peer);
    });
}

void MeshVoiceService::sendDetached(Envelope envelope, const PeerId& peer)
{
    // The lambda captures nothing and gets everything as parameters, because the coroutine may
    // outlive both the lambda object and this service. The QPointer covers a messaging service
    // that is destroyed before the send begins.
    auto send = [](QPointer<MeshMessagingService> messaging, Envelope e, PeerId p) -> QCoro::Task<> {
        // Copied for the log line below, since the envelope is moved into the send.
        const QString type = e.type;
        try {
            if (messaging)
                co_await messaging->sendEnvelope(std::move(e), std::move(p));
        } catch (const std::exception& error) {
            qCInfo(lcMeshVoice).noquote() << "[mesh-voice] " + type + " not sent: " + QString::fromUtf8(error.what());
        }
    };
    startDetached(send(QPointer<MeshMessagingService>(&messaging_), std::move(envelope), peer),
                  QStringLiteral("[mesh-voice]"));
}

QCoro::Task<> MeshVoiceService::placeCall(PeerId peer)
{
    if (!std::holds_alternative<IdleState>(current_))
        throw MeshStateError(("placeCall(): not in IdleState (current=" + callStateText(current_) + ")").toStdString());
    // 31 random bits plus one give 1 to 2147483648: zero is ruled out, and the largest id still
    // fits the 32 bits of a voice frame.
    const std::int64_t callId = std::int64_t(secureRandom32() & 0x7fffffffu) + 1;
    // Set before the invitation is sent, so that an answer arriving while the send is still
    // finishing finds the inviting state it needs.
    setState(InvitingState{peer, callId, clock_.now()});
    inviteTimer_ = clock_.startTimer(kInviteTimeout, false, [this, peer, callId] {
        const auto* inviting = std::get_if<InvitingState>(&current_);
        if (!inviting || inviting->callId != callId)
            return;
        // Tells the callee to stop ringing; it may be gone already.
        sendDetached(callEnvelope(kCallEnd, callId, clock_.now()), peer);
        setState(EndedState{callId, EndReason::inviteTimeout});
    });
    Envelope invite = callEnvelope(kCallInvite, callId, clock_.now());
    QPointer<MeshVoiceService> self(this);
    try {
        co_await messaging_.sendEnvelope(std::move(invite), peer);
    } catch (...) {
        if (self) {
            const auto* inviting = std::get_if<InvitingState>(&current_);
            // A hang-up, an answer or a timeout may have come during the send. Only an invitation
            // that is still open is ended here, but the caller gets the error either way.
            if (inviting && inviting->callId == callId) {
                inviteTimer_.reset();
                setState(EndedState{callId, EndReason::error});
            }
        }
        throw;
    }
}

void MeshVoiceService::hangUp()
{
    std::optional<PeerId> peer;
    std::int64_t callId = 0;
    if (const auto* s = std::get_if<InvitingState>(&current_)) {
        peer = s->peer;
        callId = s->callId;
    } else if (const auto* a = std::get_if<ActiveState>(&current_)) {
        peer = a->peer;
        callId = a->callId;
    }
    // Idle, incoming and ended leave the peer unset. An invitation from the other side is declined
    // through reject() instead.
    if (!peer)
        return;
    inviteTimer_.reset();
    sendDetached(callEnvelope(kCallEnd, callId, clock_.now()), *peer);
    // The state changes without waiting for the envelope, so hanging up works at once even when
    // the peer cannot be reached.
    setState(EndedState{callId, EndReason::userHangup});
    startDetached(exitActive(), QStringLiteral("[mesh-voice]"));
}

void MeshVoiceService::dispose()
{
    if (closed_)
        return;
    // Set first, so that nothing below or still waiting can publish another state through
    // setState.
    closed_ = true;
    inviteTimer_.reset();
    idleTimer_.reset();
    // An audio start still waiting sees the changed number and stops its own engine.
    ++generation_;
    watchdog_.reset();
    keepalive_.reset();
    QObject::disconnect(outboundConnection_);
    // The detached coroutine takes the engine over, so it can finish stopping after the service
    // itself is destroyed.
    if (engine_)
        startDetached(
            [](std::unique_ptr<MeshVoiceAudioEngine> e) -> QCoro::Task<> {
                try {
                    co_await e->stop();
                } catch (...) {
                }
            }(std::move(engine_)),
            QStringLiteral("[mesh-voice]"));
    ciphers_.reset();
}

}  // namespace zorva
