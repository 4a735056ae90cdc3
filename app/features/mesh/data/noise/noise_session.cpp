#include "app/features/mesh/data/noise/noise_session.h"

#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/noise/noise_symmetric_state.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <limits>

namespace zorva {

namespace {

// The framework reserves the last value; a session that reaches it is used up and a new handshake
// takes over.
constexpr quint64 kCounterLimit = std::numeric_limits<quint64>::max();

}  // namespace

NoiseSession::NoiseSession(QByteArray sendKey, QByteArray receiveKey, QByteArray handshakeHash)
    : sendKey_(std::move(sendKey)), receiveKey_(std::move(receiveKey)), handshakeHash_(std::move(handshakeHash))
{
    if (sendKey_.size() != mesh_crypto::kAeadKeySize || receiveKey_.size() != mesh_crypto::kAeadKeySize)
        throw MeshArgumentError("session keys must be 32 bytes");
}

QByteArray NoiseSession::encrypt(QByteArrayView plaintext)
{
    if (sendCounter_ >= kCounterLimit)
        throw MeshStateError("send counter exhausted");
    // Taken before sealing: a failure below burns this value instead of ever sealing twice under it.
    const quint64 counter = sendCounter_++;
    return mesh_crypto::chachaPolySeal(sendKey_, noiseNonce(counter), {}, plaintext);
}

QByteArray NoiseSession::decrypt(QByteArrayView data)
{
    if (data.size() < mesh_crypto::kAeadTagSize)
        throw MeshFormatError("ciphertext too short");
    if (receiveCounter_ >= kCounterLimit)
        throw MeshStateError("receive counter exhausted");
    QByteArray plain = mesh_crypto::chachaPolyOpen(receiveKey_, noiseNonce(receiveCounter_), {}, data);
    ++receiveCounter_;
    return plain;
}

}  // namespace zorva
