#pragma once

#include <QString>

#include <optional>

namespace zorva {

// What one update of a group (or channel) changes: its shown details and its settings. Only the
// fields that are set are sent; an unset field keeps the group's current value.
struct GroupInfoChange {
    std::optional<QString> name{};
    std::optional<QString> avatarUrl{};
    std::optional<QString> description{};
    std::optional<bool> slowMode{};
    std::optional<bool> topicsEnabled{};
    std::optional<int> autoDeleteDays{};
    bool operator==(const GroupInfoChange&) const = default;
};

}  // namespace zorva
