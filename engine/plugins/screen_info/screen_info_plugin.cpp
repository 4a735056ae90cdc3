/*
 * Answers display queries from Qt's current screen list and keeps no state, copying the values out
 * of each QScreen so that a result outlives an unplugged display but does not follow later
 * changes.
 */
#include "engine/plugins/screen_info/screen_info_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace zorva::engine {

namespace {

DisplayInfo describe(const QScreen* screen)
{
    // The order must match the members of DisplayInfo. `screen` is dereferenced here, so callers
    // whose lookup can give null test it first.
    return {screen->name(), screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio(),
            screen == QGuiApplication::primaryScreen()};
}

class DesktopScreenInfo final : public ScreenInfoPlugin {
public:
    QList<DisplayInfo> displays() const override
    {
        QList<DisplayInfo> result;
        for (const QScreen* screen : QGuiApplication::screens())
            result << describe(screen);
        return result;
    }

    std::optional<DisplayInfo> primaryDisplay() const override
    {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return describe(screen);
        return std::nullopt;
    }

    std::optional<DisplayInfo> displayAt(const QPoint& point) const override
    {
        // A point in a gap beside displays of unequal size lies on no screen: the lookup gives
        // null and the result is empty.
        if (const QScreen* screen = QGuiApplication::screenAt(point))
            return describe(screen);
        return std::nullopt;
    }

    QPoint cursorPosition() const override { return QCursor::pos(); }
};

}  // namespace

void registerScreenInfoPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopScreenInfo>());
}

}  // namespace zorva::engine
