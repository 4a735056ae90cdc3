#pragma once

#include "app/core/bloc/bloc.h"

#include <QString>

#include <map>

namespace zorva {

// Whether the mesh runs, and which contacts it can reach (none on the desktop).
struct MeshStatus {
    bool running = false;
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
