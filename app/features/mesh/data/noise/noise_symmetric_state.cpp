#include "app/features/mesh/data/noise/noise_symmetric_state.h"

#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QtEndian>

namespace zorva {

namespace {

QByteArray concat(QByteArrayView a, QByteArrayView b)
{
    QByteArray out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

}  // namespace

namespace NoiseHkdf {

std::pair<QByteArray, QByteArray> hkdfN(QByteArrayView chainingKey, QByteArrayView inputKeyMaterial)
{
    const QByteArray temp = hmac(chainingKey, inputKeyMaterial);
    QByteArray out1 = hmac(temp, QByteArrayView("\x01", 1));
    QByteArray out2 = hmac(temp, concat(out1, QByteArrayView("\x02", 1)));
    return {std::move(out1), std::move(out2)};
}

QByteArray hmac(QByteArrayView key, QByteArrayView data) { return mesh_crypto::hmacSha256(key, data); }

}  // namespace NoiseHkdf

QByteArray noiseNonce(quint64 counter)
{
    QByteArray nonce(mesh_crypto::kAeadNonceSize, '\0');
    qToLittleEndian(counter, nonce.data() + 4);
    return nonce;
}

NoiseSymmetricState NoiseSymmetricState::initializeSymmetric()
{
    // The name is exactly the hash length, so h is the name itself: no padding, no hashing.
    static_assert(sizeof(kProtocolName) - 1 == 32);
    NoiseSymmetricState state;
    state.h_ = QByteArray(kProtocolName, sizeof(kProtocolName) - 1);
    state.ck_ = state.h_;
    return state;
}

void NoiseSymmetricState::mixHash(QByteArrayView data) { h_ = mesh_crypto::sha256(concat(h_, data)); }

void NoiseSymmetricState::mixKey(QByteArrayView inputKeyMaterial)
{
    auto [ck, k] = NoiseHkdf::hkdfN(ck_, inputKeyMaterial);
    ck_ = std::move(ck);
    k_ = std::move(k);
    n_ = 0;
}

QByteArray NoiseSymmetricState::encryptAndHash(QByteArrayView plaintext)
{
    QByteArray out = k_ ? mesh_crypto::chachaPolySeal(*k_, noiseNonce(n_), h_, plaintext) : plaintext.toByteArray();
    if (k_)
        ++n_;
    mixHash(out);
    return out;
}

QByteArray NoiseSymmetricState::decryptAndHash(QByteArrayView data)
{
    if (!k_) {
        mixHash(data);
        return data.toByteArray();
    }
    if (data.size() < mesh_crypto::kAeadTagSize)
        throw MeshFormatError("ciphertext too short for Poly1305 tag");
    // The associated data is h before this step mixes the ciphertext in.
    QByteArray plain = mesh_crypto::chachaPolyOpen(*k_, noiseNonce(n_), h_, data);
    ++n_;
    mixHash(data);
    return plain;
}

std::pair<QByteArray, QByteArray> NoiseSymmetricState::split() const { return NoiseHkdf::hkdfN(ck_, {}); }

}  // namespace zorva
