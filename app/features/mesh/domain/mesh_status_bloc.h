#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <unordered_map>
#include <vector>

namespace zorva {

class MeshTransport;

// Whether the mesh runs, and which contacts it can reach (none on the desktop).
struct MeshStatus {
    bool running = false;
    int peerCount = 0;
    std::map<QString, bool> visibilityByContactUserId;

    // Equal maps hold the same pairs, whatever order they were filled in.
    bool operator==(const MeshStatus&) const = default;

    // Each given field replaces the current one; an omitted one is kept.
    MeshStatus copyWith(std::optional<int> peerCount = std::nullopt, std::optional<bool> running = std::nullopt,
                        std::optional<std::map<QString, bool>> visibilityByContactUserId = std::nullopt) const;
};

// Combines running, peerCount and the (key, value) pairs so that equal states hash equally however
// their maps were built.
size_t qHash(const MeshStatus& status, size_t seed = 0) noexcept;

// The mesh's status holder takes no events from views; the mesh services set its state.
struct MeshStatusNoEvent {
    bool operator==(const MeshStatusNoEvent&) const = default;
};

// Tells the app whether the mesh runs and which contacts it reaches. It is built over the
// transport with two lookups (a device to its user, a user to its device count) that the desktop
// answers with none; nothing fills the reach maps there, so only `running` ever changes.
class MeshStatusBloc : public Bloc<MeshStatusNoEvent, MeshStatus> {
    Q_OBJECT
public:
    using Lookup = std::function<std::optional<QString>(const QString&)>;

    MeshStatusBloc(MeshTransport* transport = nullptr, Lookup userOfDevice = {}, Lookup deviceOfUser = {},
                   QObject* parent = nullptr);
    ~MeshStatusBloc() override;

    // The given users whose visibility entry is true (a missing entry counts as not visible), read
    // from the state current when the sequence is walked, not when it is made.
    auto visibleParticipantsOf(std::vector<QString> userIds) const
    {
        const QPointer<const MeshStatusBloc> self(this);
        return std::move(userIds) | std::views::filter([self](const QString& id) {
                   if (!self)
                       return false;
                   const auto& map = self->state().visibilityByContactUserId;
                   const auto it = map.find(id);
                   return it != map.end() && it->second;
               });
    }

    static QStringList visibleOf(const MeshStatus& status, const QStringList& userIds);

    // The current status with `running` set to the flag.
    void markRunning(bool running);
    // Drops the transport subscriptions and closes the holder.
    void close();

    bool isSubscribed() const { return bool(discoveries_) || bool(losses_); }

private:
    Lookup userOfDevice_;
    Lookup deviceOfUser_;
    QMetaObject::Connection discoveries_;
    QMetaObject::Connection losses_;
    std::unordered_map<PeerId, QString> userByDevice_;
    std::unordered_map<QString, int> visibleDevicesByUser_;
    int deviceCount_ = 0;
};

}  // namespace zorva
