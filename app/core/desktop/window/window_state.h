#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace zorva {

// The saved geometry of the main window, in logical pixels of the screen: outer size, top-left
// corner and whether it was maximised.
struct WindowState {
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
    bool isMaximized = false;

    // The stored map with exactly the five keys.
    QJsonObject toJson() const;
    // None unless `value` is a map holding all five keys with numbers and a bool: an entry that
    // cannot be trusted counts as nothing saved.
    static std::optional<WindowState> fromJson(const QJsonValue& value);

    bool operator==(const WindowState&) const = default;
};

}  // namespace zorva
