#include "app/features/mesh/data/noise/noise_ik_handshake.h"

#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <string>

namespace zorva {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kTagSize = mesh_crypto::kAeadTagSize;
// e, encrypted s, encrypted empty payload.
constexpr qsizetype kMessage1MinSize = kKeySize + kKeySize + kTagSize + kTagSize;
// e, encrypted empty payload.
constexpr qsizetype kMessage2MinSize = kKeySize + kTagSize;

NoiseKeyPair freshEphemeral()
{
    auto pair = mesh_crypto::x25519Generate();
    return NoiseKeyPair{std::move(pair.privateKey), std::move(pair.publicKey)};
}

void requireKey(QByteArrayView key, const char* what)
{
    if (key.size() != kKeySize)
        throw MeshArgumentError(std::string(what) + " must be 32 bytes, got " + std::to_string(key.size()));
}

void requireRole(bool isInitiator, bool wantInitiator, const char* method)
{
    if (isInitiator != wantInitiator)
        throw MeshStateError(std::string(method) + " called on " + (isInitiator ? "initiator" : "responder"));
}

[[noreturn]] void outOfOrder(const char* method) { throw MeshStateError(std::string(method) + " called out of order"); }

QByteArray dh(QByteArrayView privateKey, QByteArrayView remotePublic)
{
    return mesh_crypto::x25519(privateKey, remotePublic);
}

}  // namespace

NoiseIKHandshake NoiseIKHandshake::start(bool initiator, QByteArrayView localStaticPrivate,
                                         QByteArrayView localStaticPublic, QByteArrayView prologue,
                                         QByteArrayView responderStatic, EphemeralSource ephemeral)
{
    requireKey(localStaticPrivate, "local static private key");
    requireKey(localStaticPublic, "local static public key");
    NoiseIKHandshake handshake;
    handshake.symmetric_ = NoiseSymmetricState::initializeSymmetric();
    handshake.symmetric_.mixHash(prologue);
    // The responder's static key is the pattern's pre-message, known to both sides from the start.
    handshake.symmetric_.mixHash(responderStatic);
    handshake.localStaticPrivate_ = localStaticPrivate.toByteArray();
    handshake.localStaticPublic_ = localStaticPublic.toByteArray();
    handshake.initiator_ = initiator;
    handshake.ephemeralSource_ = ephemeral ? std::move(ephemeral) : EphemeralSource(freshEphemeral);
    return handshake;
}

NoiseIKHandshake NoiseIKHandshake::startInitiator(QByteArrayView localStaticPrivate, QByteArrayView localStaticPublic,
                                                  QByteArrayView prologue, QByteArrayView remoteStaticPublic,
                                                  EphemeralSource ephemeral)
{
    requireKey(remoteStaticPublic, "remote static public key");
    NoiseIKHandshake handshake =
        start(true, localStaticPrivate, localStaticPublic, prologue, remoteStaticPublic, std::move(ephemeral));
    handshake.remoteStatic_ = remoteStaticPublic.toByteArray();
    return handshake;
}

NoiseIKHandshake NoiseIKHandshake::startResponder(QByteArrayView prologue, QByteArrayView localStaticPrivate,
                                                  QByteArrayView localStaticPublic, EphemeralSource ephemeral)
{
    return start(false, localStaticPrivate, localStaticPublic, prologue, localStaticPublic, std::move(ephemeral));
}

QByteArray NoiseIKHandshake::writeMessage1(QByteArrayView payload)
{
    requireRole(initiator_, true, "writeMessage1");
    if (ephemeral_)
        outOfOrder("writeMessage1");
    NoiseKeyPair e = ephemeralSource_();
    requireKey(e.privateKey, "ephemeral private key");
    requireKey(e.publicKey, "ephemeral public key");
    NoiseSymmetricState next = symmetric_;
    QByteArray out = e.publicKey;
    next.mixHash(e.publicKey);
    next.mixKey(dh(e.privateKey, *remoteStatic_));
    out += next.encryptAndHash(localStaticPublic_);
    next.mixKey(dh(localStaticPrivate_, *remoteStatic_));
    out += next.encryptAndHash(payload);
    symmetric_ = std::move(next);
    ephemeral_ = std::move(e);
    return out;
}

QByteArray NoiseIKHandshake::readMessage1(QByteArrayView message)
{
    requireRole(initiator_, false, "readMessage1");
    if (remoteEphemeral_)
        outOfOrder("readMessage1");
    if (message.size() < kMessage1MinSize)
        throw MeshFormatError("IK msg1 too short: " + std::to_string(message.size()) + " < "
                              + std::to_string(kMessage1MinSize));
    // Worked on a copy: a message that fails leaves this handshake as it was.
    NoiseSymmetricState next = symmetric_;
    const QByteArrayView re = message.first(kKeySize);
    next.mixHash(re);
    next.mixKey(dh(localStaticPrivate_, re));
    QByteArray rs = next.decryptAndHash(message.sliced(kKeySize, kKeySize + kTagSize));
    next.mixKey(dh(localStaticPrivate_, rs));
    QByteArray payload = next.decryptAndHash(message.sliced(kKeySize + kKeySize + kTagSize));
    symmetric_ = std::move(next);
    remoteEphemeral_ = re.toByteArray();
    remoteStatic_ = std::move(rs);
    return payload;
}

QByteArray NoiseIKHandshake::writeMessage2(QByteArrayView payload)
{
    requireRole(initiator_, false, "writeMessage2");
    if (!remoteEphemeral_ || ephemeral_)
        outOfOrder("writeMessage2");
    NoiseKeyPair e = ephemeralSource_();
    requireKey(e.privateKey, "ephemeral private key");
    requireKey(e.publicKey, "ephemeral public key");
    NoiseSymmetricState next = symmetric_;
    QByteArray out = e.publicKey;
    next.mixHash(e.publicKey);
    next.mixKey(dh(e.privateKey, *remoteEphemeral_));
    next.mixKey(dh(e.privateKey, *remoteStatic_));
    out += next.encryptAndHash(payload);
    symmetric_ = std::move(next);
    ephemeral_ = std::move(e);
    return out;
}

QByteArray NoiseIKHandshake::readMessage2(QByteArrayView message)
{
    requireRole(initiator_, true, "readMessage2");
    if (!ephemeral_ || remoteEphemeral_)
        outOfOrder("readMessage2");
    if (message.size() < kMessage2MinSize)
        throw MeshFormatError("IK msg2 too short: " + std::to_string(message.size()) + " < "
                              + std::to_string(kMessage2MinSize));
    NoiseSymmetricState next = symmetric_;
    const QByteArrayView re = message.first(kKeySize);
    next.mixHash(re);
    next.mixKey(dh(ephemeral_->privateKey, re));
    next.mixKey(dh(localStaticPrivate_, re));
    QByteArray payload = next.decryptAndHash(message.sliced(kKeySize));
    symmetric_ = std::move(next);
    remoteEphemeral_ = re.toByteArray();
    return payload;
}

NoiseIKHandshake::Result NoiseIKHandshake::finalizeWithHash()
{
    // Both ephemeral keys are known exactly when this role's two messages are done.
    if (!ephemeral_ || !remoteEphemeral_)
        outOfOrder("finalizeWithHash");
    QByteArray hash = symmetric_.handshakeHash();
    auto [k1, k2] = symmetric_.split();
    return Result{std::move(k1), std::move(k2), std::move(hash)};
}

}  // namespace zorva
