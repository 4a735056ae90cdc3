/*
 * Restores the device's key pair from secure storage or generates and stores a new one, keeping
 * the result as the current pair only after the storage calls it awaited have succeeded.
 */
#include "app/features/mesh/data/mesh_device_key.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/features/mesh/data/crypto/mesh_crypto.h"
#include "app/features/mesh/data/mesh_logging.h"

namespace zorva {

QCoro::Task<MeshStaticKeyPair> MeshDeviceKey::load()
{
    const QString storageKey = QString::fromLatin1(kStorageKey);
    const std::optional<QString> stored = co_await secure_.read(storageKey);
    if (stored) {
        const QByteArray privateKey = QByteArray::fromBase64(stored->toLatin1());
        MeshStaticKeyPair pair{privateKey, {}};
        // Base64 decoding skips invalid characters instead of failing, so damaged text can show up
        // as a wrong length; that is ruled out before the public key is computed.
        if (privateKey.size() == 32) {
            pair.publicKey = mesh_crypto::x25519PublicKey(privateKey);
            if (!pair.isUnusable()) {
                current_ = pair;
                co_return pair;
            }
        }
        qCWarning(lcMeshBoot).noquote() << "[mesh-boot] stored device key unreadable, making a new one";
    }
    const mesh_crypto::X25519KeyPair fresh = mesh_crypto::x25519Generate();
    const QString encoded = QString::fromLatin1(fresh.privateKey.toBase64());
    // Stored before current_ changes: if the write throws, the new pair is not adopted.
    co_await secure_.write(storageKey, encoded);
    MeshStaticKeyPair made{fresh.privateKey, fresh.publicKey};
    current_ = made;
    co_return made;
}

}  // namespace zorva
