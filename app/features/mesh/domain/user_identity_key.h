#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zorva {

// A user's Ed25519 identity key. Every device of the user signs its device certificate with it, and
// contacts check those certificates with its public half. The private seed never leaves this object
// and is never logged.
class UserIdentityKey {
public:
    // `seed` is the 32-byte private seed (RFC 8032); MeshArgumentError for another size.
    explicit UserIdentityKey(QByteArrayView seed);

    // The 32-byte public key.
    const QByteArray& publicKey() const { return publicKey_; }
    // The 64-byte Ed25519 signature of `message`.
    QByteArray sign(QByteArrayView message) const;

    // Ed25519 (RFC 8032) verification with a 32-byte public key and a 64-byte signature; false for
    // any other size as well as for a signature that does not verify.
    static bool verify(QByteArrayView message, QByteArrayView publicKey, QByteArrayView signature);

private:
    QByteArray seed_;
    QByteArray publicKey_;
};

}  // namespace zorva
