#include "app/features/mesh/data/crypto/mesh_crypto.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

namespace zorva::mesh_crypto {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kEd25519SignatureSize = 64;
constexpr qsizetype kSha256Size = 32;

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;
using KdfPtr = std::unique_ptr<EVP_KDF, KdfDeleter>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter>;
using MacPtr = std::unique_ptr<EVP_MAC, MacDeleter>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

const unsigned char* u8(QByteArrayView data) { return reinterpret_cast<const unsigned char*>(data.data()); }
unsigned char* u8(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// OpenSSL takes int lengths; nothing the mesh handles comes near, but a caller's bug must not wrap.
int intSize(QByteArrayView data)
{
    if (data.size() > INT_MAX)
        throw MeshArgumentError("input too large");
    return int(data.size());
}

void requireSize(QByteArrayView data, qsizetype size, const char* what)
{
    if (data.size() != size)
        throw MeshArgumentError(std::string(what) + " must be " + std::to_string(size) + " bytes, got "
                                + std::to_string(data.size()));
}

[[noreturn]] void libraryFailed(const char* what) { throw MeshError(std::string(what) + " failed"); }

PkeyPtr rawPrivate(int type, QByteArrayView key)
{
    PkeyPtr pkey(EVP_PKEY_new_raw_private_key(type, nullptr, u8(key), size_t(key.size())));
    if (!pkey)
        libraryFailed("private key import");
    return pkey;
}

QByteArray rawPublicOf(const EVP_PKEY* pkey)
{
    QByteArray out(kKeySize, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(pkey, u8(out), &length) != 1 || length != size_t(kKeySize))
        libraryFailed("public key export");
    return out;
}

// A buffer that held secret bytes is wiped before it is freed.
struct Wiped {
    QByteArray bytes;
    ~Wiped()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// The OpenSSL parameter that hands over a byte string without copying; the API takes non-const pointers
// and reads a null pointer as "no value", so an empty string still points somewhere.
OSSL_PARAM octets(const char* name, QByteArrayView data)
{
    static char empty = 0;
    char* bytes = data.isEmpty() ? &empty : const_cast<char*>(data.data());
    return OSSL_PARAM_construct_octet_string(name, bytes, size_t(data.size()));
}

}  // namespace

X25519KeyPair x25519Generate()
{
    Wiped seed{randomBytes(kKeySize)};
    return X25519KeyPair{seed.bytes, x25519PublicKey(seed.bytes)};
}

QByteArray x25519PublicKey(QByteArrayView privateKey)
{
    requireSize(privateKey, kKeySize, "X25519 private key");
    return rawPublicOf(rawPrivate(EVP_PKEY_X25519, privateKey).get());
}

QByteArray x25519(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    requireSize(privateKey, kKeySize, "X25519 private key");
    requireSize(peerPublicKey, kKeySize, "X25519 public key");
    PkeyPtr own = rawPrivate(EVP_PKEY_X25519, privateKey);
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u8(peerPublicKey), size_t(kKeySize)));
    if (!peer)
        libraryFailed("X25519 public key import");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        libraryFailed("X25519");
    QByteArray secret(kKeySize, Qt::Uninitialized);
    size_t length = size_t(secret.size());
    // OpenSSL itself refuses the all-zero result of a small-order point; both ways end as the same error.
    if (EVP_PKEY_derive(ctx.get(), u8(secret), &length) != 1 || length != size_t(kKeySize))
        throw MeshAuthError("X25519 shared secret is all zero");
    unsigned char any = 0;
    for (char byte : secret)
        any |= static_cast<unsigned char>(byte);
    if (any == 0)
        throw MeshAuthError("X25519 shared secret is all zero");
    return secret;
}

QByteArray ed25519PublicKey(QByteArrayView seed)
{
    requireSize(seed, kKeySize, "Ed25519 seed");
    return rawPublicOf(rawPrivate(EVP_PKEY_ED25519, seed).get());
}

QByteArray ed25519Sign(QByteArrayView seed, QByteArrayView message)
{
    requireSize(seed, kKeySize, "Ed25519 seed");
    PkeyPtr key = rawPrivate(EVP_PKEY_ED25519, seed);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    QByteArray signature(kEd25519SignatureSize, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), u8(signature), &length, u8(message), size_t(message.size())) != 1
        || length != size_t(kEd25519SignatureSize))
        libraryFailed("Ed25519 signing");
    return signature;
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != kKeySize || signature.size() != kEd25519SignatureSize)
        return false;
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, u8(publicKey), size_t(kKeySize)));
    if (!key)
        return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), u8(signature), size_t(signature.size()), u8(message), size_t(message.size()))
        == 1;
}

QByteArray chachaPolySeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext)
{
    requireSize(key, kAeadKeySize, "ChaCha20-Poly1305 key");
    requireSize(nonce, kAeadNonceSize, "ChaCha20-Poly1305 nonce");
    const int plainLength = intSize(plaintext);
    QByteArray out(plaintext.size() + kAeadTagSize, Qt::Uninitialized);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, u8(key), u8(nonce)) == 1
        && (aad.isEmpty() || EVP_EncryptUpdate(ctx.get(), nullptr, &length, u8(aad), intSize(aad)) == 1)
        && (plainLength == 0 || EVP_EncryptUpdate(ctx.get(), u8(out), &length, u8(plaintext), plainLength) == 1)
        && EVP_EncryptFinal_ex(ctx.get(), u8(out) + plainLength, &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, int(kAeadTagSize), u8(out) + plainLength) == 1;
    if (!ok)
        libraryFailed("ChaCha20-Poly1305 sealing");
    return out;
}

QByteArray chachaPolyOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView sealed)
{
    requireSize(key, kAeadKeySize, "ChaCha20-Poly1305 key");
    requireSize(nonce, kAeadNonceSize, "ChaCha20-Poly1305 nonce");
    if (sealed.size() < kAeadTagSize)
        throw MeshArgumentError("ChaCha20-Poly1305 input shorter than its tag");
    const QByteArrayView body = sealed.first(sealed.size() - kAeadTagSize);
    QByteArray tag = sealed.last(kAeadTagSize).toByteArray();
    const int bodyLength = intSize(body);
    QByteArray plain(body.size(), Qt::Uninitialized);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool ready = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, u8(key), u8(nonce)) == 1
        && (aad.isEmpty() || EVP_DecryptUpdate(ctx.get(), nullptr, &length, u8(aad), intSize(aad)) == 1)
        && (bodyLength == 0 || EVP_DecryptUpdate(ctx.get(), u8(plain), &length, u8(body), bodyLength) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, int(kAeadTagSize), tag.data()) == 1;
    if (!ready)
        libraryFailed("ChaCha20-Poly1305 opening");
    if (EVP_DecryptFinal_ex(ctx.get(), u8(plain) + bodyLength, &length) != 1) {
        // Nothing of an unauthenticated plaintext leaves this function.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        throw MeshAuthError("ChaCha20-Poly1305 tag does not verify");
    }
    return plain;
}

QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    if (length <= 0 || length > 255 * kSha256Size)
        throw MeshArgumentError("HKDF-SHA256 length must be 1 to 8160 bytes, got " + std::to_string(length));
    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    KdfCtxPtr ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx)
        libraryFailed("HKDF-SHA256");
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = octets(OSSL_KDF_PARAM_KEY, ikm);
    // An absent salt is the RFC's string of zeros; OpenSSL does the same when none is passed.
    if (!salt.isEmpty())
        params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
    if (!info.isEmpty())
        params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), u8(out), size_t(length), params) != 1)
        libraryFailed("HKDF-SHA256");
    return out;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    // One fetched MAC per thread: fetching is the costly part and the handshake calls this a dozen times.
    thread_local MacPtr mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    MacCtxPtr ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    if (!ctx)
        libraryFailed("HMAC-SHA256");
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char kNoKey = 0;
    const unsigned char* keyBytes = key.isEmpty() ? &kNoKey : u8(key);
    QByteArray out(kSha256Size, Qt::Uninitialized);
    size_t length = 0;
    if (EVP_MAC_init(ctx.get(), keyBytes, size_t(key.size()), params) != 1
        || EVP_MAC_update(ctx.get(), u8(data), size_t(data.size())) != 1
        || EVP_MAC_final(ctx.get(), u8(out), &length, size_t(out.size())) != 1 || length != size_t(kSha256Size))
        libraryFailed("HMAC-SHA256");
    return out;
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(kSha256Size, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), u8(out), &length, EVP_sha256(), nullptr) != 1
        || length != unsigned(kSha256Size))
        libraryFailed("SHA-256");
    return out;
}

QByteArray randomBytes(qsizetype count)
{
    if (count < 0 || count > INT_MAX)
        throw MeshArgumentError("random byte count out of range: " + std::to_string(count));
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(u8(out), int(count)) != 1)
        libraryFailed("random source");
    return out;
}

}  // namespace zorva::mesh_crypto
