#include "app/core/desktop/window/window_state_persistence.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"

namespace zorva {

void WindowStatePersistence::initialize() { box_ = &boxes_.openBox(QString::fromLatin1(kBoxName)); }

std::optional<WindowState> WindowStatePersistence::load() const
{
    if (!box_)
        throw BoxError(QStringLiteral("box %1 is not open").arg(QLatin1String(kBoxName)));
    const std::optional<QJsonValue> entry = box_->get(QString::fromLatin1(kStateKey));
    return entry ? WindowState::fromJson(*entry) : std::nullopt;
}

void WindowStatePersistence::save(const WindowState& state)
{
    if (!box_)
        throw BoxError(QStringLiteral("box %1 is not open").arg(QLatin1String(kBoxName)));
    box_->put(QString::fromLatin1(kStateKey), state.toJson());
}

}  // namespace zorva
