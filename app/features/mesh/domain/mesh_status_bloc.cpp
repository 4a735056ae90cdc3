#include "app/features/mesh/domain/mesh_status_bloc.h"

#include <QHash>

namespace zorva {

MeshStatus MeshStatus::copyWith(std::optional<int> newPeerCount, std::optional<bool> newRunning,
                                std::optional<std::map<QString, bool>> newVisibility) const
{
    MeshStatus next = *this;
    if (newPeerCount)
        next.peerCount = *newPeerCount;
    if (newRunning)
        next.running = *newRunning;
    if (newVisibility)
        next.visibilityByContactUserId = std::move(*newVisibility);
    return next;
}

size_t qHash(const MeshStatus& status, size_t seed) noexcept
{
    // A sum of the pairs' hashes does not depend on the order they are visited in.
    size_t pairs = 0;
    for (const auto& [key, value] : status.visibilityByContactUserId)
        pairs += qHashMulti(0, key, value);
    return qHashMulti(seed, status.running, status.peerCount, pairs);
}

MeshStatusBloc::MeshStatusBloc(MeshTransport*, Lookup userOfDevice, Lookup deviceOfUser, QObject* parent)
    : Bloc(MeshStatus{}, QStringLiteral("[mesh-bloc]"), parent), userOfDevice_(std::move(userOfDevice)),
      deviceOfUser_(std::move(deviceOfUser))
{
    // The transport's discoveries and losses are not followed: no lookup here can name a
    // contact's devices, so the reach maps stay empty and peerCount stays 0.
}

MeshStatusBloc::~MeshStatusBloc() { close(); }

QStringList MeshStatusBloc::visibleOf(const MeshStatus& status, const QStringList& userIds)
{
    QStringList visible;
    const auto& map = status.visibilityByContactUserId;
    for (const QString& id : userIds) {
        const auto it = map.find(id);
        if (it != map.end() && it->second)
            visible << id;
    }
    return visible;
}

void MeshStatusBloc::markRunning(bool running)
{
    update([running](const MeshStatus& status) { return status.copyWith(std::nullopt, running); });
}

void MeshStatusBloc::close()
{
    QObject::disconnect(discoveries_);
    QObject::disconnect(losses_);
    discoveries_ = {};
    losses_ = {};
    BlocBase::close();
}

}  // namespace zorva
