#pragma once

#include <QString>

namespace zorva {

// Peer-to-peer messaging over the mesh transport. The desktop has no transport that finds peers,
// so this service only keeps its lifecycle: the bootstrap starts it for the signed-in user,
// sign-out disposes it, and nothing starts it again afterwards.
class MeshMessagingService {
public:
    // Starts serving `serviceName` ("zorva-mesh-" followed by the user id). Does nothing after
    // dispose().
    void start(const QString& serviceName);
    // Ends the subscriptions and the transport; final.
    void dispose();

    bool isRunning() const { return running_; }
    bool isDisposed() const { return disposed_; }
    const QString& serviceName() const { return serviceName_; }

private:
    bool running_ = false;
    bool disposed_ = false;
    QString serviceName_;
};

}  // namespace zorva
