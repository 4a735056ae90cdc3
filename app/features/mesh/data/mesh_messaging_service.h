#pragma once

#include <QByteArray>
#include <QString>

namespace zorva {

class MeshTransport;

// The device's long-term key pair on the mesh: 32 bytes each.
struct MeshStaticKeyPair {
    QByteArray privateKey;
    QByteArray publicKey;

    // True when either key is missing, of the wrong size, or all zeros: no key at all.
    bool isUnusable() const;
    // The pair the build was configured with; a setting that is not 64 hexadecimal digits gives
    // an empty key.
    static MeshStaticKeyPair fromBuildSettings();
};

// Peer-to-peer messaging over the mesh transport. The desktop has no transport that finds peers,
// so this service only keeps its lifecycle: the bootstrap starts it for the signed-in user,
// sign-out disposes it, and nothing starts it again afterwards. Over a transport that reaches
// peers it never starts without a usable static key pair: an all-zero key would let any peer read
// and forge this device's sessions.
class MeshMessagingService {
public:
    MeshMessagingService(MeshTransport& transport, MeshStaticKeyPair keys);

    // Starts serving `serviceName` ("zorva-mesh-" followed by the user id). Does nothing after
    // dispose(), and refuses (with a log line) when the transport reaches peers and the key pair
    // is unusable.
    void start(const QString& serviceName);
    // Ends the subscriptions and the transport; final.
    void dispose();

    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    const QString& serviceName() const { return serviceName_; }

private:
    MeshTransport& transport_;
    MeshStaticKeyPair keys_;
    bool running_ = false;
    bool disposed_ = false;
    QString serviceName_;
};

}  // namespace zorva
