/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. The constructor
 * admits only a key of the right length, which both directions then use. What seal() lays out as
 * nonce, ciphertext and tag, open() cuts apart by the same two lengths, so a change to either
 * length or to the order makes stored values unreadable. OpenSSL failures in either direction
 * surface as BoxError.
 */
#include "app/core/storage/box/box_cipher.h"

#include "app/core/storage/box/box_error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace zorva {

namespace {

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

CtxPtr newContext()
{
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw BoxError(QStringLiteral("cipher context unavailable"));
    return ctx;
}

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

}  // namespace

void BoxCipher::prepare()
{
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1)
        return;
    const unsigned char key[kKeyLength] = {};
    const unsigned char nonce[kNonceLength] = {};
    if (CtxPtr ctx{EVP_CIPHER_CTX_new()})
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce);
}

BoxCipher::BoxCipher(QByteArray key) : key_(std::move(key))
{
    // EVP takes the key as a bare pointer and reads 32 bytes from it, so a shorter one would be
    // read past its end.
    if (key_.size() != kKeyLength)
        throw BoxError(QStringLiteral("box key must be 32 bytes"));
}

BoxCipher::~BoxCipher() { OPENSSL_cleanse(key_.data(), static_cast<size_t>(key_.size())); }

QByteArray BoxCipher::seal(const QByteArray& plain, const QByteArray& associated) const
{
    // GCM ciphertext is as long as its plaintext: 5 bytes give 12 + 5 + 16 = 33, with the body at
    // offset 12 and the tag at 17.
    QByteArray out(kNonceLength + plain.size() + kTagLength, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A nonce must not repeat under one key, or GCM loses its protection.
    if (RAND_bytes(nonce, kNonceLength) != 1)
        throw BoxError(QStringLiteral("random source failed"));

    CtxPtr ctx = newContext();
    int len = 0;
    auto* body = nonce + kNonceLength;
    // The associated data goes in first, with a null output: it is authenticated but not stored.
    // The tag exists only after the final call.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), body, &len, bytes(plain), static_cast<int>(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, body + plain.size()) == 1;
    if (!ok)
        throw BoxError(QStringLiteral("encryption failed"));
    return out;
}

QByteArray BoxCipher::open(const QByteArray& sealed, const QByteArray& associated) const
{
    // Exactly 28 bytes is valid, an empty plaintext; anything less would make bodyLength negative.
    if (sealed.size() < kNonceLength + kTagLength)
        throw BoxError(QStringLiteral("sealed value too short"));
    const int bodyLength = static_cast<int>(sealed.size()) - kNonceLength - kTagLength;
    const auto* nonce = bytes(sealed);
    const auto* body = nonce + kNonceLength;
    QByteArray tag = sealed.right(kTagLength);

    QByteArray plain(bodyLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CtxPtr ctx = newContext();
    int len = 0;
    // Decrypted bytes are unverified until the final call checks the tag, so plain is returned
    // only after it succeeds.
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated), static_cast<int>(associated.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), out, &len, body, bodyLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
    if (!ok)
        throw BoxError(QStringLiteral("value does not open under this key"));
    return plain;
}

}  // namespace zorva
