#pragma once

#include <QString>

namespace zorva {

class Box;
class BoxStore;

// The mesh's preference box "mesh_prefs" (untyped values). Nothing reads or writes a key yet; the
// box exists so that mesh settings have their place from the first run on.
class MeshPrefsService {
public:
    static constexpr const char* kBoxName = "mesh_prefs";

    explicit MeshPrefsService(BoxStore& boxes) : boxes_(boxes) {}

    // Opens the box; a file that cannot be opened is deleted and the box opened again empty. A
    // second failure throws BoxError.
    void init();

    Box* box() const { return box_; }

private:
    BoxStore& boxes_;
    Box* box_ = nullptr;
};

}  // namespace zorva
