#pragma once

#include "app/features/mesh/data/mesh_datagram_cipher.h"
#include "app/features/mesh/data/voice/mesh_voice_audio_engine.h"
#include "app/features/mesh/domain/mesh_call_state.h"
#include "app/features/mesh/domain/mesh_envelope.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class Clock;
class ClockTimer;
class MeshMessagingService;

// One-to-one voice calls straight between two devices. Call control travels as "call_" envelopes
// through the messaging service, the voice as sealed voice datagrams over the transport. It holds
// the one current call state and streams every change (`states()`), answers invitations (busy,
// accept, reject), keeps an active call alive with a keepalive every second, ends it when nothing
// authentic came from the peer for 3 s, runs the audio engine while the call is active and returns
// to idle 2 s after an end. Every timer runs on the injected clock; UI thread only.
//
// Every handler acts only for the current call id and only on envelopes from the call's peer; a
// datagram counts as the peer's only when it opens with the session's inbound datagram key and
// carries the call's id. Datagram sequence numbers come from the session's own counter, which never
// restarts while the session lives, so a second call over one session never reuses a nonce.
class MeshVoiceService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kKeepaliveInterval{1000};
    static constexpr std::chrono::milliseconds kWatchdog{3000};
    static constexpr std::chrono::milliseconds kIdleAfterEnd{2000};
    static constexpr std::chrono::milliseconds kInviteTimeout{30000};

    MeshVoiceService(MeshMessagingService& messaging, MeshTransport& transport, Clock& clock,
                     MeshVoiceAudioEngineFactory engineFactory, std::function<bool()> isBusy = {},
                     QObject* parent = nullptr);
    ~MeshVoiceService() override;

    // Listens to the messaging service's envelopes and the transport's datagrams; once.
    void start();

    MeshCallStates& states() { return states_; }
    const CallState& current() const { return current_; }

    // Sends "call_accept" and enters the call. Throws MeshStateError "accept(): not in IncomingState
    // (current=<state>)" outside an invitation, and the send's failure (the state stays incoming).
    QCoro::Task<> accept();
    // Sends "call_reject" with the reason and ends with userHangup. Throws as accept() does.
    QCoro::Task<> reject(QString reason = QStringLiteral("declined"));

    // Rings `peer` with a new call id: InvitingState, "call_invite", and after 30 s without an answer
    // inviteTimeout. Throws MeshStateError outside IdleState; a failed send ends the call with error
    // and reaches the caller.
    QCoro::Task<> placeCall(PeerId peer);
    // Hangs up the call that rings out or runs: "call_end" (a failed send is ignored), userHangup.
    // Does nothing in another state.
    void hangUp();
    // Ends a running call without a word to the peer and closes the stream: the service is going.
    void dispose();

    // The messages of the wire, for tests and the peer side of tests.
    static Envelope callEnvelope(const QString& type, std::int64_t callId, const Instant& sentAt,
                                 QJsonObject extra = {});
    // The integer "call_id" of a call envelope's extra; none when absent or not an integer.
    static std::optional<std::int64_t> callIdOf(const Envelope& envelope);

private:
    void setState(CallState state);
    void onEnvelope(const InboundEnvelope& inbound);
    void onDatagram(const InboundDatagram& datagram);
    void onInvite(const PeerId& peer, std::int64_t callId);
    QCoro::Task<> onRemoteAccept(PeerId peer, std::int64_t callId);
    QCoro::Task<> enterActive(PeerId peer, std::int64_t callId);
    QCoro::Task<> enterOrEnd(PeerId peer, std::int64_t callId);
    QCoro::Task<> exitActive();
    void sendVoice(const QByteArray& packet);
    void restartWatchdog();
    void startKeepalive(const PeerId& peer, std::int64_t callId);
    void sendDetached(Envelope envelope, const PeerId& peer);
    std::optional<PeerId> currentPeer() const;
    std::optional<std::int64_t> currentCallId() const;

    MeshMessagingService& messaging_;
    MeshTransport& transport_;
    Clock& clock_;
    MeshVoiceAudioEngineFactory engineFactory_;
    std::function<bool()> isBusy_;
    MeshCallStates states_;
    CallState current_ = IdleState{};
    std::unique_ptr<ClockTimer> inviteTimer_;
    QMetaObject::Connection outboundConnection_;
    std::unique_ptr<MeshVoiceAudioEngine> engine_;
    std::optional<MeshDatagramCiphers> ciphers_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<ClockTimer> watchdog_;
    std::unique_ptr<ClockTimer> keepalive_;
    std::unique_ptr<ClockTimer> idleTimer_;
    PeerId activePeer_;
    std::int64_t activeCallId_ = 0;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace zorva
