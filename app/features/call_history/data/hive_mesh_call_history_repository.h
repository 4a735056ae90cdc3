#pragma once

#include "app/features/mesh/domain/mesh_call_history_repository.h"

namespace zorva {

class Box;
class BoxStore;

// The mesh call history in the text box "mesh_call_history": one entry under its call id in
// decimal, its value the entry's JSON text. Remembers the list it read last, which a new watch gets
// first. A value that does not decode is skipped (and logged) on every read, and left in the box.
// UI thread only.
class HiveMeshCallHistoryRepository final : public MeshCallHistoryRepository {
    Q_OBJECT
public:
    static constexpr const char* kBoxName = "mesh_call_history";

    explicit HiveMeshCallHistoryRepository(BoxStore& boxes);

    // Opens the box (a file that cannot be opened is logged, deleted and opened again empty; a
    // second failure throws BoxError) and remembers its list.
    void init();

    QList<MeshCallHistoryEntry> getAll() const override;
    void add(const MeshCallHistoryEntry& entry) override;
    std::unique_ptr<MeshCallHistoryWatch> watch() const override;

    // Empties the box and announces the empty list (another account's calls).
    void clear();

private:
    void refreshAndEmit();

    BoxStore& boxes_;
    Box* box_ = nullptr;
    QList<MeshCallHistoryEntry> remembered_;
};

}  // namespace zorva
