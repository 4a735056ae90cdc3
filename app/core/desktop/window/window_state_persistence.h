#pragma once

#include "app/core/desktop/window/window_state.h"

#include <QString>

#include <optional>

namespace zorva {

class Box;
class BoxStore;

// Keeps the main window's geometry in the box "window_state_v1" under the one key "state"; each
// save replaces the entry whole. Failures throw BoxError. UI thread only.
class WindowStatePersistence {
public:
    static constexpr const char* kBoxName = "window_state_v1";
    static constexpr const char* kStateKey = "state";

    explicit WindowStatePersistence(BoxStore& boxes) : boxes_(boxes) {}

    void initialize();
    // None when nothing was saved, or the entry lacks a key or holds a value of another kind.
    std::optional<WindowState> load() const;
    void save(const WindowState& state);

private:
    BoxStore& boxes_;
    Box* box_ = nullptr;
};

}  // namespace zorva
