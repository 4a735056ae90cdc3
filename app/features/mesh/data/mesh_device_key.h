#pragma once

#include "app/features/mesh/data/mesh_messaging_service.h"

#include <QCoroTask>

namespace zorva {

class SecureStorageService;

// This device's own static key pair on the mesh. The private key is made at random on first use
// and kept in the encrypted secure store; the public key is derived from it on every load.
class MeshDeviceKey {
public:
    static constexpr const char* kStorageKey = "mesh_device_static_private_key";

    explicit MeshDeviceKey(SecureStorageService& secure) : secure_(secure) {}

    // Reads the stored key, or makes and stores a new one when none (or no readable one) is stored.
    // Failures of the store reach the caller; the pair loaded before stays.
    QCoro::Task<MeshStaticKeyPair> load();
    // The pair of the last load; unusable before the first.
    const MeshStaticKeyPair& current() const { return current_; }

private:
    SecureStorageService& secure_;
    MeshStaticKeyPair current_;
};

}  // namespace zorva
