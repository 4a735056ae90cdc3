#pragma once

#include "engine/plugin_registry.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace zorva::engine {

struct DisplayInfo {
    QString name;
    QRect geometry;         // logical pixels, screen coordinates
    QRect visibleGeometry;  // without task bars and docks
    qreal devicePixelRatio = 1.0;
    bool primary = false;
    bool operator==(const DisplayInfo&) const = default;
};

// The displays of the desktop, in logical pixels.
class ScreenInfoPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "screen_info";

    virtual QList<DisplayInfo> displays() const = 0;
    virtual std::optional<DisplayInfo> primaryDisplay() const = 0;
    // The display that holds `point`, if any.
    virtual std::optional<DisplayInfo> displayAt(const QPoint& point) const = 0;
    virtual QPoint cursorPosition() const = 0;
};

void registerScreenInfoPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
