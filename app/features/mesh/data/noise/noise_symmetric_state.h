#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>

namespace zorva {

// The two-output HKDF of the Noise framework over HMAC-SHA256.
namespace NoiseHkdf {
// (out1, out2): temp = HMAC(ck, ikm); out1 = HMAC(temp, 0x01); out2 = HMAC(temp, out1 || 0x02).
std::pair<QByteArray, QByteArray> hkdfN(QByteArrayView chainingKey, QByteArrayView inputKeyMaterial);
QByteArray hmac(QByteArrayView key, QByteArrayView data);
}  // namespace NoiseHkdf

// The 12-byte Noise ChaChaPoly nonce: four zero bytes, then the counter little-endian.
QByteArray noiseNonce(quint64 counter);

// The framework's SymmetricState with its CipherState, for "Noise_IK_25519_ChaChaPoly_SHA256".
class NoiseSymmetricState {
public:
    static constexpr char kProtocolName[] = "Noise_IK_25519_ChaChaPoly_SHA256";

    static NoiseSymmetricState initializeSymmetric();

    void mixHash(QByteArrayView data);
    void mixKey(QByteArrayView inputKeyMaterial);
    QByteArray encryptAndHash(QByteArrayView plaintext);
    // Throws MeshFormatError "ciphertext too short for Poly1305 tag" below 16 bytes once a key is set,
    // MeshAuthError when the tag does not verify (the state is then unusable).
    QByteArray decryptAndHash(QByteArrayView data);
    std::pair<QByteArray, QByteArray> split() const;

    const QByteArray& chainingKey() const { return ck_; }
    const QByteArray& handshakeHash() const { return h_; }
    bool hasKey() const { return k_.has_value(); }
    quint64 nonce() const { return n_; }

private:
    QByteArray ck_;
    QByteArray h_;
    std::optional<QByteArray> k_;
    quint64 n_ = 0;
};

}  // namespace zorva
