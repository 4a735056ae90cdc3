#include "app/features/mesh/data/mesh_messaging_service.h"

#include "app/core/utils/clock.h"
#include "app/features/mesh/data/mesh_logging.h"
#include "app/features/mesh/domain/contact_key_store.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <zorva/build_config.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zorva {

Q_LOGGING_CATEGORY(lcMesh, "zorva.mesh")
Q_LOGGING_CATEGORY(lcMeshSend, "zorva.mesh.send")
Q_LOGGING_CATEGORY(lcMeshFrame, "zorva.mesh.frame")
Q_LOGGING_CATEGORY(lcMeshHandshake, "zorva.mesh.handshake")

namespace {

constexpr qsizetype kStaticKeySize = 32;
// Message 1 of IK with an empty payload; message 2 is 48 bytes. A handshake frame this long that
// reaches an initiator is the peer's own message 1, not the answer to ours.
constexpr qsizetype kMessage1Size = 96;

QByteArray keyFromHex(std::string_view hex)
{
    const QByteArray text = QByteArray(hex.data(), qsizetype(hex.size()));
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
    if (!digitsOnly || text.size() != 2 * kStaticKeySize)
        return {};
    return QByteArray::fromHex(text);
}

QString pk(const PeerId& peer) { return peer.logPrefix() + QStringLiteral("..."); }

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The plaintext of a data frame as an envelope; every way it can be malformed is a MeshFormatError.
Envelope decodeEnvelope(const QByteArray& plaintext)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(plaintext);
    if (utf8.hasError())
        throw MeshFormatError("Envelope: invalid UTF-8");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw MeshFormatError("Envelope: invalid JSON: " + parseError.errorString().toStdString());
    if (!document.isObject())
        throw MeshFormatError("Envelope: not a JSON object");
    return Envelope::fromJson(document.object());
}

}  // namespace

// What the service knows about one peer device. Created on first need, never removed.
struct MeshMessagingService::PeerState {
    // The handshake of the current or last attempt; kept beside the session until a reset.
    std::optional<NoiseIKHandshake> handshake;
    std::shared_ptr<NoiseSession> session;
    // The last voice datagram sequence sealed under this session's outbound datagram key.
    std::shared_ptr<quint64> datagramSendSequence = std::make_shared<quint64>(0);
    bool isInitiator = false;
    // Our message 1 is out and its answer has not been read.
    bool awaitingMessage2 = false;
    // A send has started a handshake toward this peer.
    bool initiating = false;
    // A data frame failed: a new handshake is on its way; the session (if any) stays for reading
    // until it completes, and sends wait for the new one.
    bool recovering = false;
    bool hadSession = false;
    // Changes whenever a handshake is stored or the state is reset, so a delayed start can tell that
    // something happened while it waited.
    quint64 epoch = 0;
    // Senders waiting for a session; a reset drops them, and they end in their own time-out.
    std::vector<Completer<bool>> waiters;
    // The last sender's turn: sealing and hand-over run one message at a time.
    Completer<bool> sendTail;
    std::unique_ptr<ClockTimer> initiatorTimeout;

    bool hasUsableSession() const { return session && !recovering; }

    void fulfilWaiters()
    {
        for (Completer<bool>& waiter : std::exchange(waiters, {}))
            waiter.complete(true);
    }
};

bool MeshStaticKeyPair::isUnusable() const
{
    const auto zeroOrWrong = [](const QByteArray& key) {
        return key.size() != kStaticKeySize || std::all_of(key.begin(), key.end(), [](char b) { return b == 0; });
    };
    return zeroOrWrong(privateKey) || zeroOrWrong(publicKey);
}

MeshStaticKeyPair MeshStaticKeyPair::fromBuildSettings()
{
    return MeshStaticKeyPair{keyFromHex(build::kMeshStaticPrivateKeyHex), keyFromHex(build::kMeshStaticPublicKeyHex)};
}

MeshMessagingService::MeshMessagingService(MeshTransport& transport, std::shared_ptr<ContactKeyStore> contactKeys,
                                           MeshStaticKeyPair keys, Clock& clock, QObject* parent)
    : QObject(parent), transport_(transport), contactKeys_(std::move(contactKeys)), keys_(std::move(keys)),
      clock_(clock)
{
}

MeshMessagingService::~MeshMessagingService() = default;

PeerId MeshMessagingService::localPeer() const
{
    return keys_.publicKey.size() == PeerId::kSize ? PeerId(keys_.publicKey) : PeerId();
}

QCoro::Task<> MeshMessagingService::start(QString serviceName)
{
    if (disposed_ || running_)
        co_return;
    if (transport_.reachesPeers() && keys_.isUnusable()) {
        qCWarning(lcMesh).noquote() << "[mesh] not starting: the device's static key pair is not set";
        co_return;
    }
    QPointer<MeshMessagingService> self(this);
    // Arguments of an awaited call are named first: GCC 12 destroys a temporary built inside a
    // co_await expression twice.
    DeviceInfo device{localPeer(), serviceName};
    co_await transport_.start(std::move(device));
    if (!self || disposed_)
        co_return;
    connect(&transport_, &MeshTransport::inbound, this, &MeshMessagingService::onInboundFrame);
    // Discovery only makes room for the peer; it starts no handshake.
    connect(&transport_, &MeshTransport::discovered, this,
            [this](const PeerDiscovered& discovered) { stateFor(discovered.peer); });
    serviceName_ = serviceName;
    running_ = true;
}

QCoro::Task<> MeshMessagingService::dispose()
{
    if (disposed_)
        co_return;
    running_ = false;
    disposed_ = true;
    disconnect(&transport_, nullptr, this, nullptr);
    frames_.clear();
    for (auto& [peer, state] : peers_)
        state->initiatorTimeout.reset();
    QPointer<MeshMessagingService> self(this);
    co_await transport_.dispose();
    if (self)
        emit inboundClosed();
}

std::shared_ptr<MeshMessagingService::PeerState> MeshMessagingService::stateFor(const PeerId& peer)
{
    auto found = peers_.find(peer);
    if (found == peers_.end()) {
        auto state = std::make_shared<PeerState>();
        state->sendTail.complete(true);
        found = peers_.emplace(peer, std::move(state)).first;
    }
    return found->second;
}

// ---- sending

QCoro::Task<> MeshMessagingService::sendEnvelope(Envelope envelope, PeerId peer)
{
    const bool known = contactKeys_->isKnownDevice(peer);
    qCInfo(lcMeshSend).noquote() << QStringLiteral("[mesh-send] sendEnvelope to=%1 convId=%2 clientId=%3 known=%4")
                                        .arg(pk(peer), envelope.convId, envelope.clientId, yesNo(known));
    if (!known)
        throw MeshStateError("Unknown contact device: " + peer.toHex().toStdString());
    if (disposed_)
        throw MeshStateError("mesh messaging service is disposed");
    // Refused before sealing: a frame that cannot be encoded must not spend a counter value, or the
    // peer's next decryption would fail.
    const QByteArray plaintext = envelope.toJson().toJson();
    if (plaintext.size() > kMaxSealedPlaintext)
        throw MeshArgumentError("Frame payload over 65535 bytes");

    QPointer<MeshMessagingService> self(this);
    const auto gone = [&self] {
        if (!self || self->disposed_)
            throw MeshStateError("mesh messaging service is disposed");
    };
    std::shared_ptr<PeerState> state = stateFor(peer);
    if (!state->hasUsableSession() && !state->awaitingMessage2 && !state->initiating && !state->recovering) {
        state->initiating = true;
        qCInfo(lcMeshSend).noquote() << "[mesh-send] initiating new handshake";
        try {
            co_await _initiateHandshake(peer, state);
        } catch (...) {
            state->initiating = false;
            throw;
        }
        gone();
    }
    if (!state->hasUsableSession()) {
        qCInfo(lcMeshSend).noquote() << "[mesh-send] awaiting handshake completion (10s timeout)";
        const bool established = co_await waitForSession(state);
        gone();
        if (!established) {
            qCWarning(lcMeshSend).noquote() << "[mesh-send] handshake TIMEOUT";
            throw MeshTimeoutError("handshake did not complete");
        }
    }

    // Every data frame spends the session's next counter value, and the peer opens them strictly in
    // order: seal and hand over one message at a time.
    Completer<bool> previous = state->sendTail;
    Completer<bool> turn;
    state->sendTail = turn;
    struct Release {
        Completer<bool> turn;
        ~Release() { turn.complete(true); }
    } release{turn};
    co_await previous.wait();
    gone();
    const std::shared_ptr<NoiseSession> session = state->session;
    if (!session)
        throw MeshTimeoutError("handshake did not complete");
    qCInfo(lcMeshSend).noquote() << "[mesh-send] session established, encrypting envelope";
    QByteArray sealed = session->encrypt(plaintext);
    co_await _sendFrame(peer, FrameType::data, std::move(sealed));
    qCInfo(lcMeshSend).noquote() << "[mesh-send] data frame sent";
}

QCoro::Task<bool> MeshMessagingService::waitForSession(std::shared_ptr<PeerState> state)
{
    Completer<bool> outcome;
    state->waiters.push_back(outcome);
    const std::unique_ptr<ClockTimer> timer =
        clock_.startTimer(kHandshakeWait, false, [outcome]() mutable { outcome.complete(false); });
    co_return co_await outcome.wait();
}

QCoro::Task<> MeshMessagingService::_sendFrame(PeerId peer, FrameType type, QByteArray payload)
{
    const Frame frame{Frame::kVersion, type, localPeer(), std::move(payload)};
    QByteArray encoded = frame.encode();
    co_await transport_.send(peer, std::move(encoded));
}

QCoro::Task<> MeshMessagingService::_initiateHandshake(PeerId peer, std::shared_ptr<PeerState> state)
{
    QPointer<MeshMessagingService> self(this);
    if (state->hadSession) {
        // Both sides of a stale pair may start over at once; a random-looking delay lets one of
        // them answer the other instead.
        const double u = double(clock_.now().microsecondsSinceEpoch() % 1000) / 1000.0;
        const int ms = int(std::lround(double(kRecoveryJitter.count()) * (0.25 + 0.75 * u)));
        qCInfo(lcMeshHandshake).noquote() << QStringLiteral("[mesh-handshake] recovery init — jittering %1ms").arg(ms);
        const quint64 epoch = state->epoch;
        const std::chrono::milliseconds jitter(ms);
        co_await clock_.sleep(jitter);
        if (!self || disposed_)
            co_return;
        if (state->epoch != epoch) {
            if (state->handshake && !state->isInitiator)
                qCInfo(lcMeshHandshake).noquote() << "[mesh-handshake] recovery init cancelled — peer beat us";
            else
                qCInfo(lcMeshHandshake).noquote() << "[mesh-handshake] recovery init cancelled — handshake under way";
            state->initiating = false;
            co_return;
        }
    }
    NoiseIKHandshake handshake =
        NoiseIKHandshake::startInitiator(keys_.privateKey, keys_.publicKey, QByteArrayView(), peer.bytes());
    QByteArray message1 = handshake.writeMessage1(QByteArrayView());
    state->handshake = std::move(handshake);
    state->isInitiator = true;
    state->awaitingMessage2 = true;
    const quint64 epoch = ++state->epoch;
    armInitiatorTimeout(peer, *state);
    try {
        co_await _sendFrame(peer, FrameType::handshake, std::move(message1));
    } catch (...) {
        // Nothing went out: the next send starts over instead of waiting for an answer.
        if (self && state->epoch == epoch) {
            state->handshake.reset();
            state->awaitingMessage2 = false;
            state->initiatorTimeout.reset();
        }
        throw;
    }
}

void MeshMessagingService::armInitiatorTimeout(const PeerId& peer, PeerState& state)
{
    const quint64 epoch = state.epoch;
    state.initiatorTimeout = clock_.startTimer(kHandshakeWait, false, [this, peer, epoch] {
        const auto found = peers_.find(peer);
        if (found == peers_.end() || found->second->epoch != epoch || !found->second->awaitingMessage2)
            return;
        qCWarning(lcMeshHandshake).noquote()
            << QStringLiteral("[mesh-handshake] no msg2 within 10s, giving up the handshake pk=%1").arg(pk(peer));
        _resetPeerState(peer);
    });
}

// ---- receiving

void MeshMessagingService::onInboundFrame(const InboundFrame& frame)
{
    if (disposed_)
        return;
    frames_.push_back(frame);
    if (!draining_) {
        draining_ = true;
        startDetached(drainFrames(), QStringLiteral("[mesh-frame]"));
    }
}

QCoro::Task<> MeshMessagingService::drainFrames()
{
    QPointer<MeshMessagingService> self(this);
    while (!frames_.empty()) {
        InboundFrame frame = std::move(frames_.front());
        frames_.pop_front();
        try {
            co_await _onInboundFrame(std::move(frame));
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            qCWarning(lcMeshFrame).noquote() << "[mesh-frame] frame handling failed: " + errorText(error);
        }
        if (!self)
            co_return;
    }
    draining_ = false;
}

QCoro::Task<> MeshMessagingService::_onInboundFrame(InboundFrame frame)
{
    const bool known = contactKeys_->isKnownDevice(frame.peer);
    qCInfo(lcMeshFrame).noquote() << QStringLiteral("[mesh-frame] ← type=%1 from=%2 known=%3")
                                         .arg(frameTypeName(frame.type), pk(frame.peer), yesNo(known));
    if (!known) {
        qCInfo(lcMeshFrame).noquote() << "[mesh-frame] DROPPED — unknown devicePk";
        co_return;
    }
    std::shared_ptr<PeerState> state = stateFor(frame.peer);
    switch (frame.type) {
    case FrameType::handshake: co_await onHandshakeFrame(frame, state); co_return;
    case FrameType::data: onDataFrame(frame, state); co_return;
    }
    qCInfo(lcMeshFrame).noquote() << QStringLiteral("[mesh-frame] ignored frame type: %1").arg(int(frame.type));
}

QCoro::Task<> MeshMessagingService::onHandshakeFrame(const InboundFrame& frame, std::shared_ptr<PeerState> state)
{
    if (state->awaitingMessage2) {
        if (frame.payload.size() < kMessage1Size) {
            readMessage2(frame, *state);
            co_return;
        }
        // Both sides started at once and each holds the other's message 1. The smaller key keeps
        // its handshake; the other answers it.
        if (_compareBytes(keys_.publicKey, frame.peer.bytes()) < 0) {
            qCInfo(lcMeshHandshake).noquote()
                << QStringLiteral("[mesh-handshake] simultaneous handshake, keeping initiator role pk=%1")
                       .arg(pk(frame.peer));
            co_return;
        }
        qCInfo(lcMeshHandshake).noquote()
            << QStringLiteral("[mesh-handshake] simultaneous handshake, answering as responder pk=%1")
                   .arg(pk(frame.peer));
    }
    co_await answerMessage1(frame, state);
}

void MeshMessagingService::readMessage2(const InboundFrame& frame, PeerState& state)
{
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] initiator receiving msg2";
    // On a copy: a forged message 2 must not spoil the handshake for the genuine one behind it.
    NoiseIKHandshake handshake = *state.handshake;
    handshake.readMessage2(frame.payload);
    const NoiseIKHandshake::Result keys = handshake.finalizeWithHash();
    state.handshake = std::move(handshake);
    const bool recovered = state.recovering;
    establish(state, NoiseSession(keys.k1, keys.k2, keys.handshakeHash));
    if (recovered)
        recordReset(frame.peer);
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] initiator handshake complete, session established";
}

QCoro::Task<> MeshMessagingService::answerMessage1(const InboundFrame& frame, std::shared_ptr<PeerState> state)
{
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] starting RESPONDER handshake";
    // A fresh handshake object: until message 1 proves to come from the frame's sender, whatever
    // the peer state holds stays as it is.
    NoiseIKHandshake handshake = NoiseIKHandshake::startResponder(QByteArrayView(), keys_.privateKey, keys_.publicKey);
    handshake.readMessage1(frame.payload);
    if (handshake.remoteStatic() != frame.peer.bytes()) {
        qCWarning(lcMeshHandshake).noquote()
            << QStringLiteral("[mesh-handshake] msg1 static key is not the sender's, dropped pk=%1")
                   .arg(pk(frame.peer));
        co_return;
    }
    const bool startsOver = state->session || (state->handshake && !state->isInitiator);
    if (startsOver) {
        // The peer restarted or resent message 1: a reset, now that it is authenticated.
        if (!_allowReset(frame.peer))
            co_return;
        qCInfo(lcMeshHandshake).noquote()
            << QStringLiteral("[mesh-handshake] peer reset detected, dropping cached session pk=%1")
                   .arg(pk(frame.peer));
        // Senders waiting on this peer keep waiting: the answer below gives them the new session.
        std::vector<Completer<bool>> waiters = std::exchange(state->waiters, {});
        _resetPeerState(frame.peer);
        state->waiters = std::move(waiters);
    }
    QByteArray message2 = handshake.writeMessage2(QByteArrayView());
    const NoiseIKHandshake::Result keys = handshake.finalizeWithHash();
    state->handshake = std::move(handshake);
    state->isInitiator = false;
    ++state->epoch;
    // Message 2 is handed over before any woken sender can seal: the send starts the transport's
    // hand-over at once, and waiters resume only from the event loop.
    QCoro::Task<> sending = _sendFrame(frame.peer, FrameType::handshake, std::move(message2));
    establish(*state, NoiseSession(keys.k2, keys.k1, keys.handshakeHash));
    co_await std::move(sending);
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] responder handshake complete, session established";
}

void MeshMessagingService::establish(PeerState& state, NoiseSession session)
{
    state.session = std::make_shared<NoiseSession>(std::move(session));
    // New keys, new numbering: the datagram counter belongs to the session it is derived from.
    state.datagramSendSequence = std::make_shared<quint64>(0);
    state.hadSession = true;
    state.awaitingMessage2 = false;
    state.initiating = false;
    state.recovering = false;
    state.initiatorTimeout.reset();
    state.fulfilWaiters();
}

void MeshMessagingService::onDataFrame(const InboundFrame& frame, std::shared_ptr<PeerState> state)
{
    if (!state->session) {
        qCInfo(lcMeshFrame).noquote() << "[mesh-frame] data frame but no session — triggering recovery";
        staleRecovery(frame.peer, state, QStringLiteral("no-session"));
        return;
    }
    Envelope envelope;
    try {
        envelope = decodeEnvelope(state->session->decrypt(frame.payload));
    } catch (const MeshFormatError& error) {
        // The bytes opened (or were too short to try): the session is fine, the message is not.
        qCWarning(lcMeshFrame).noquote() << "[mesh-frame] envelope decode failed: " + errorText(error);
        return;
    } catch (const std::exception& error) {
        qCWarning(lcMeshFrame).noquote() << "[mesh-frame] decrypt failed: " + errorText(error)
                + " — triggering recovery";
        staleRecovery(frame.peer, state, QStringLiteral("mac-error"));
        return;
    }
    qCInfo(lcMeshFrame).noquote() << "[mesh-frame] decrypted envelope, emitting InboundEnvelope convId="
            + envelope.convId;
    emit inbound(InboundEnvelope{frame.peer, std::move(envelope)});
}

void MeshMessagingService::staleRecovery(const PeerId& peer, std::shared_ptr<PeerState> state, const QString& reason)
{
    // One recovery at a time: a stream of bad frames gets one handshake, not one each.
    if (state->recovering || state->awaitingMessage2)
        return;
    // Checked here, counted when the new handshake authenticates: forged frames cannot use up the
    // peer's resets.
    if (!resetAllowed(peer))
        return;
    qCInfo(lcMeshHandshake).noquote()
        << QStringLiteral("[mesh-handshake] receiver-side stale recovery (reason=%1) pk=%2").arg(reason, pk(peer));
    // The session stays for reading until the new one exists; sends wait for the new one.
    state->recovering = true;
    auto recover = [](MeshMessagingService* self, PeerId peer, std::shared_ptr<PeerState> state) -> QCoro::Task<> {
        QPointer<MeshMessagingService> guard(self);
        try {
            co_await self->_initiateHandshake(peer, state);
        } catch (const std::exception& error) {
            if (!guard)
                co_return;
            state->recovering = false;
            qCWarning(lcMeshHandshake).noquote() << "[mesh-handshake] stale recovery init failed: " + errorText(error);
            co_return;
        }
        if (guard && !state->awaitingMessage2)
            state->recovering = false;  // cancelled with nothing under way
    };
    startDetached(recover(this, peer, state), QStringLiteral("[mesh-handshake]"));
}

void MeshMessagingService::_resetPeerState(const PeerId& peer)
{
    const auto found = peers_.find(peer);
    if (found == peers_.end())
        return;
    qCInfo(lcMeshHandshake).noquote() << QStringLiteral("[mesh-handshake] reset peer state pk=%1").arg(pk(peer));
    PeerState& state = *found->second;
    state.handshake.reset();
    state.session.reset();
    state.isInitiator = false;
    state.awaitingMessage2 = false;
    state.initiating = false;
    state.recovering = false;
    state.waiters.clear();  // dropped, not fulfilled: their senders time out
    state.initiatorTimeout.reset();
    ++state.epoch;
}

bool MeshMessagingService::resetAllowed(const PeerId& peer)
{
    const std::int64_t now = clock_.monotonicMs();
    std::vector<std::int64_t>& history = resetHistoryMs_[peer];
    std::erase_if(history, [now](std::int64_t at) { return now - at > kResetWindow.count(); });
    if (history.size() < size_t(kResetLimit))
        return true;
    qCWarning(lcMeshHandshake).noquote()
        << QStringLiteral("[mesh-handshake] reset suppressed — peer pk=%1 hit threshold (%2 in %3s)")
               .arg(pk(peer))
               .arg(kResetLimit)
               .arg(kResetWindow.count() / 1000);
    return false;
}

void MeshMessagingService::recordReset(const PeerId& peer) { resetHistoryMs_[peer].push_back(clock_.monotonicMs()); }

bool MeshMessagingService::_allowReset(const PeerId& peer)
{
    if (!resetAllowed(peer))
        return false;
    recordReset(peer);
    return true;
}

int MeshMessagingService::_compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return int(uchar(a[i])) - int(uchar(b[i]));
    }
    return int(a.size() - b.size());
}

std::optional<MeshDatagramCiphers> MeshMessagingService::datagramCiphersFor(const PeerId& peer) const
{
    const auto found = peers_.find(peer);
    if (found == peers_.end() || !found->second->session)
        return std::nullopt;
    const QByteArray& secret = found->second->session->handshakeHash();
    const bool isA = _compareBytes(keys_.publicKey, peer.bytes()) < 0;
    const CipherDirection out = isA ? CipherDirection::aToB : CipherDirection::bToA;
    const CipherDirection in = isA ? CipherDirection::bToA : CipherDirection::aToB;
    const auto& state = *found->second;
    return MeshDatagramCiphers{MeshDatagramCipher::derive(in, secret), MeshDatagramCipher::derive(out, secret),
                               state.datagramSendSequence};
}

}  // namespace zorva
