/*
 * Signs and verifies with Ed25519 through mesh_crypto. The constructor derives the public key once
 * from the checked seed, sign reuses the stored seed, and verify needs no object.
 */
#include "app/features/mesh/domain/user_identity_key.h"

#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <string>

namespace zorva {

UserIdentityKey::UserIdentityKey(QByteArrayView seed)
{
    if (seed.size() != 32)
        throw MeshArgumentError("UserIdentityKey requires a 32-byte seed, got " + std::to_string(seed.size()));
    seed_ = seed.toByteArray();
    publicKey_ = mesh_crypto::ed25519PublicKey(seed_);
}

QByteArray UserIdentityKey::sign(QByteArrayView message) const { return mesh_crypto::ed25519Sign(seed_, message); }

bool UserIdentityKey::verify(QByteArrayView message, QByteArrayView publicKey, QByteArrayView signature)
{
    // The helper takes the key first; a swapped order would still compile.
    return mesh_crypto::ed25519Verify(publicKey, message, signature);
}

}  // namespace zorva
