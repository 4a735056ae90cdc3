#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zorva::mesh_crypto {

// The primitives the mesh is built from, over OpenSSL 3's EVP interface, used exactly as their
// standards define them. Every call is synchronous and thread-safe; failures throw: MeshAuthError for
// a tag that does not verify or an all-zero X25519 secret, MeshArgumentError for keys or nonces of the
// wrong size, MeshError when the library itself fails.

struct X25519KeyPair {
    QByteArray privateKey;  // 32 bytes
    QByteArray publicKey;   // 32 bytes
};

// A fresh key pair from the system's random source.
X25519KeyPair x25519Generate();
// The public key of a 32-byte private key (RFC 7748 clamping applies inside).
QByteArray x25519PublicKey(QByteArrayView privateKey);
// The 32-byte shared secret; an all-zero result (a small-order peer key) throws MeshAuthError.
QByteArray x25519(QByteArrayView privateKey, QByteArrayView peerPublicKey);

// Ed25519 (RFC 8032) from a 32-byte private seed.
QByteArray ed25519PublicKey(QByteArrayView seed);
QByteArray ed25519Sign(QByteArrayView seed, QByteArrayView message);
// False for any key or signature of the wrong size as well as for a bad signature; never throws.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

inline constexpr qsizetype kAeadKeySize = 32;
inline constexpr qsizetype kAeadNonceSize = 12;
inline constexpr qsizetype kAeadTagSize = 16;

// ChaCha20-Poly1305 (RFC 8439): ciphertext followed by the 16-byte tag.
QByteArray chachaPolySeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext);
// The plaintext of ciphertext + tag; a tag that does not verify throws MeshAuthError. `sealed` must be
// at least 16 bytes (MeshArgumentError otherwise).
QByteArray chachaPolyOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView sealed);

// HKDF-SHA256 (RFC 5869), extract and expand; `length` at most 255 * 32.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length);
// HMAC-SHA256 (RFC 2104 / 4231).
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
QByteArray sha256(QByteArrayView data);
// `count` bytes from RAND_bytes.
QByteArray randomBytes(qsizetype count);

}  // namespace zorva::mesh_crypto
