/*
 * Keeps a clock's address as a dynamic property on a root widget and finds it again by climbing
 * from any widget through its parents.
 */
#include "app/core/theme/clock_scope.h"

#include "app/core/utils/clock.h"

#include <QVariant>
#include <QWidget>

namespace zorva::clock_scope {

namespace {

constexpr const char* kClockProperty = "_zorva_clock";

}  // namespace

void attach(QWidget* root, Clock& clock)
{
    // The property holds a bare pointer and owns nothing.
    if (root)
        root->setProperty(kClockProperty, QVariant::fromValue(static_cast<void*>(&clock)));
}

Clock* of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kClockProperty);
        if (v.isValid())
            return static_cast<Clock*>(v.value<void*>());
    }
    return nullptr;
}

}  // namespace zorva::clock_scope
