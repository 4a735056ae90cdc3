#pragma once

#include "app/core/utils/async.h"
#include "app/features/mesh/data/mesh_datagram_cipher.h"
#include "app/features/mesh/data/noise/noise_ik_handshake.h"
#include "app/features/mesh/data/noise/noise_session.h"
#include "app/features/mesh/domain/mesh_envelope.h"
#include "app/features/mesh/domain/mesh_frame.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorva {

class Clock;
class ClockTimer;
class ContactKeyStore;
class MeshTransport;

// The device's long-term key pair on the mesh: 32 bytes each.
struct MeshStaticKeyPair {
    QByteArray privateKey;
    QByteArray publicKey;

    // True when either key is missing, of the wrong size, or all zeros: no key at all.
    bool isUnusable() const;
    // The pair the build was configured with; a setting that is not 64 hexadecimal digits gives
    // an empty key.
    static MeshStaticKeyPair fromBuildSettings();
};

// Peer-to-peer messaging over the plugged-in transport: one Noise IK session per contact device,
// started on demand by a send or answered when the peer starts it, sealed envelopes in both
// directions, recovery when one side's session went stale, and the voice datagram keys.
//
// Guarantees:
// - Inbound frames are handled one at a time in arrival order; a frame whose handling fails is
//   logged and the next one is still handled.
// - A peer's data frames reach the transport in the order of their session counters.
// - Nothing unauthenticated replaces a session: a new message 1 runs in a fresh handshake and wins
//   only once it authenticates as the frame's sender; a data frame that fails its tag keeps the
//   session until the recovery handshake completes; only authenticated resets count against the
//   limit of 5 per peer in 60 s.
// - Two devices that start handshakes toward each other settle on one: the smaller static key stays
//   initiator, the other answers. An initiator without message 2 after 10 s resets the peer.
// - Nothing secret reaches the log; peers appear as the first 12 hex digits of their key.
//
// It never starts over a transport that reaches peers without a usable static key pair: an
// all-zero key would let any peer read and forge this device's sessions. UI thread only; every wait
// runs on the injected clock.
class MeshMessagingService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHandshakeWait{10000};
    static constexpr std::chrono::milliseconds kRecoveryJitter{200};
    static constexpr int kResetLimit = 5;
    static constexpr std::chrono::milliseconds kResetWindow{60000};
    // The largest envelope text that still fits one frame once sealed (65,535 minus the tag).
    static constexpr qsizetype kMaxSealedPlaintext = 65535 - 16;

    MeshMessagingService(MeshTransport& transport, std::shared_ptr<ContactKeyStore> contactKeys, MeshStaticKeyPair keys,
                         Clock& clock, QObject* parent = nullptr);
    ~MeshMessagingService() override;

    // Starts the transport as `serviceName` ("zorva-mesh-" followed by the user id) and listens to
    // it. Does nothing after dispose(), and refuses (with a log line) when the transport reaches
    // peers and the key pair is unusable.
    QCoro::Task<> start(QString serviceName);
    // Completes once the sealed envelope was handed to the transport. Throws MeshStateError
    // "Unknown contact device: <hex>" for a device the contact keys do not know, MeshTimeoutError
    // "handshake did not complete" when no session came within 10 s, MeshArgumentError "Frame
    // payload over 65535 bytes" for an envelope too large for one frame (refused before sealing),
    // and the transport's error when its send fails.
    QCoro::Task<> sendEnvelope(Envelope envelope, PeerId peer);
    // The voice datagram ciphers of a peer with an established session, none otherwise.
    std::optional<MeshDatagramCiphers> datagramCiphersFor(const PeerId& peer) const;
    // Stops listening, disposes the transport and closes `inbound`; final.
    QCoro::Task<> dispose();

    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    const QString& serviceName() const { return serviceName_; }
    PeerId localPeer() const;

    // Bytewise order: the first differing byte's difference, else the difference in length.
    static int _compareBytes(QByteArrayView a, QByteArrayView b);

signals:
    // Every decrypted envelope, with the device that sent it.
    void inbound(const zorva::InboundEnvelope& envelope);
    // `inbound` ends: the service was disposed.
    void inboundClosed();

private:
    struct PeerState;

    std::shared_ptr<PeerState> stateFor(const PeerId& peer);
    void onInboundFrame(const InboundFrame& frame);
    QCoro::Task<> drainFrames();
    QCoro::Task<> _onInboundFrame(InboundFrame frame);
    QCoro::Task<> onHandshakeFrame(const InboundFrame& frame, std::shared_ptr<PeerState> state);
    QCoro::Task<> answerMessage1(const InboundFrame& frame, std::shared_ptr<PeerState> state);
    void readMessage2(const InboundFrame& frame, PeerState& state);
    void onDataFrame(const InboundFrame& frame, std::shared_ptr<PeerState> state);
    QCoro::Task<> _initiateHandshake(PeerId peer, std::shared_ptr<PeerState> state);
    QCoro::Task<> _sendFrame(PeerId peer, FrameType type, QByteArray payload);
    QCoro::Task<bool> waitForSession(std::shared_ptr<PeerState> state);
    void establish(PeerState& state, NoiseSession session);
    void staleRecovery(const PeerId& peer, std::shared_ptr<PeerState> state, const QString& reason);
    void _resetPeerState(const PeerId& peer);
    void armInitiatorTimeout(const PeerId& peer, PeerState& state);
    bool resetAllowed(const PeerId& peer);
    void recordReset(const PeerId& peer);
    bool _allowReset(const PeerId& peer);

    MeshTransport& transport_;
    std::shared_ptr<ContactKeyStore> contactKeys_;
    MeshStaticKeyPair keys_;
    Clock& clock_;
    std::unordered_map<PeerId, std::shared_ptr<PeerState>> peers_;
    std::unordered_map<PeerId, std::vector<std::int64_t>> resetHistoryMs_;
    std::deque<InboundFrame> frames_;
    bool draining_ = false;
    bool running_ = false;
    bool disposed_ = false;
    QString serviceName_;
};

}  // namespace zorva
