#pragma once

#include "app/features/mesh/domain/mesh_transport.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <unordered_map>
#include <unordered_set>

namespace zorva {

class HiveContactKeyStore;

// One contact who came within reach (eligible) for a mesh call.
struct MeshPeerEligibility {
    bool eligible = false;
    QString userId;
    bool operator==(const MeshPeerEligibility&) const = default;
};

// Follows the transport's discoveries and announces each contact user once, when the first of its
// devices is discovered. Devices whose key no contact certificate names are ignored.
class MeshPeerEligibilityWatcher : public QObject {
    Q_OBJECT
public:
    MeshPeerEligibilityWatcher(MeshTransport& transport, HiveContactKeyStore& contacts, QObject* parent = nullptr);

    // Subscribes to discoveries and losses, once.
    void start();
    // Ends the eligibility stream.
    void close();

    // The contact user a device belongs to, from the stored certificates and user id mappings.
    std::optional<QString> contactUserIdOf(const PeerId& device) const;

signals:
    void eligibility(const zorva::MeshPeerEligibility& record);

private:
    void onDiscovered(const PeerDiscovered& discovered);
    void onLost(const PeerLost& lost);

    MeshTransport& transport_;
    HiveContactKeyStore& contacts_;
    QMetaObject::Connection discoveries_;
    QMetaObject::Connection losses_;
    std::unordered_map<QString, std::unordered_set<PeerId>> devicesByUser_;
    bool closed_ = false;
};

}  // namespace zorva
