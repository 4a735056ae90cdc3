#pragma once

#include "app/features/mesh/data/noise/noise_symmetric_state.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

namespace zorva {

struct NoiseKeyPair {
    QByteArray privateKey;
    QByteArray publicKey;
};

// One IK handshake attempt in one role. The initiator knows the responder's static key; message 1
// (e, es, s, ss) carries the initiator's static key encrypted, message 2 (e, ee, se) completes it.
// Role methods called on the other role throw MeshStateError with the method's name.
class NoiseIKHandshake {
public:
    // Makes this side's ephemeral key pair; fresh random keys unless a test injects fixed ones.
    using EphemeralSource = std::function<NoiseKeyPair()>;

    static NoiseIKHandshake startInitiator(QByteArrayView localStaticPrivate, QByteArrayView localStaticPublic,
                                           QByteArrayView prologue, QByteArrayView remoteStaticPublic,
                                           EphemeralSource ephemeral = {});
    static NoiseIKHandshake startResponder(QByteArrayView prologue, QByteArrayView localStaticPrivate,
                                           QByteArrayView localStaticPublic, EphemeralSource ephemeral = {});

    // Initiator: 96 bytes for an empty payload.
    QByteArray writeMessage1(QByteArrayView payload);
    // Responder: the payload; afterwards `remoteStatic` holds the initiator's static key. Fewer than 96
    // bytes throw MeshFormatError "IK msg1 too short: <n> < 96".
    QByteArray readMessage1(QByteArrayView message);
    // Responder: 48 bytes for an empty payload.
    QByteArray writeMessage2(QByteArrayView payload);
    // Initiator: the payload. Fewer than 48 bytes throw MeshFormatError "IK msg2 too short: <n> < 48".
    QByteArray readMessage2(QByteArrayView message);

    struct Result {
        QByteArray k1;
        QByteArray k2;
        QByteArray handshakeHash;
    };
    // Once both messages are done: the split keys and the final handshake hash, equal on both sides.
    Result finalizeWithHash();

    bool isInitiator() const { return initiator_; }
    const std::optional<QByteArray>& remoteStatic() const { return remoteStatic_; }
    const NoiseSymmetricState& symmetric() const { return symmetric_; }

private:
    NoiseIKHandshake() = default;

    NoiseSymmetricState symmetric_;
    QByteArray localStaticPrivate_;
    QByteArray localStaticPublic_;
    bool initiator_ = false;
    std::optional<QByteArray> remoteStatic_;
    std::optional<NoiseKeyPair> ephemeral_;
    std::optional<QByteArray> remoteEphemeral_;
    EphemeralSource ephemeralSource_;
};

}  // namespace zorva
