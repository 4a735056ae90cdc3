#pragma once

#include "app/core/bloc/bloc.h"

#include <QString>
#include <QStringList>

#include <map>

namespace zorva {

// Whether the mesh runs, and which contacts it can reach (none on the desktop).
struct MeshStatus {
    bool running = false;
    int peerCount = 0;
    std::map<QString, bool> visibilityByContactUserId;
    bool operator==(const MeshStatus&) const = default;
};

// The mesh's status holder takes no events from views; the mesh services set its state.
struct MeshStatusNoEvent {
    bool operator==(const MeshStatusNoEvent&) const = default;
};

class MeshStatusBloc : public Bloc<MeshStatusNoEvent, MeshStatus> {
    Q_OBJECT
public:
    explicit MeshStatusBloc(QObject* parent = nullptr) : Bloc(MeshStatus{}, QStringLiteral("[mesh-bloc]"), parent) {}

    // The given users whose visibility entry is true (a missing entry counts as not visible).
    QStringList visibleParticipantsOf(const QStringList& userIds) const { return visibleOf(state(), userIds); }

    static QStringList visibleOf(const MeshStatus& status, const QStringList& userIds)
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

    // The current status with `running` set to the flag.
    void markRunning(bool running)
    {
        update([running](MeshStatus status) {
            status.running = running;
            return status;
        });
    }
};

}  // namespace zorva
