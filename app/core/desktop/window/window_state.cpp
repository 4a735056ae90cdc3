/*
 * Converts the window geometry to a JSON object and back. Reading is all or nothing: one missing,
 * mistyped or non-finite field rejects the whole entry, so a caller gets a complete state or none.
 */
#include "app/core/desktop/window/window_state.h"

#include <cmath>

namespace zorva {

QJsonObject WindowState::toJson() const
{
    return QJsonObject{
        {QStringLiteral("width"), width}, {QStringLiteral("height"), height},           {QStringLiteral("x"), x},
        {QStringLiteral("y"), y},         {QStringLiteral("isMaximized"), isMaximized},
    };
}

std::optional<WindowState> WindowState::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    WindowState state;
    // Pairing each key with a member pointer lets one loop check and fill the four numbers. A
    // missing key reads as undefined and fails the number test.
    for (auto [key, field] : {std::pair{"width", &WindowState::width}, std::pair{"height", &WindowState::height},
                              std::pair{"x", &WindowState::x}, std::pair{"y", &WindowState::y}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        // The setup rounds these values to integers, and NaN or infinity has no integer result.
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return std::nullopt;
        state.*field = v.toDouble();
    }
    const QJsonValue maximized = o.value(QLatin1String("isMaximized"));
    if (!maximized.isBool())
        return std::nullopt;
    state.isMaximized = maximized.toBool();
    return state;
}

}  // namespace zorva
