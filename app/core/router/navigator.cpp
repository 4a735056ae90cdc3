/*
 * Ties navigators to widgets through dynamic properties: attach stores a QPointer on the host, and
 * a lookup climbs the parents until it meets a navigator entry or a dropped mark.
 */
#include "app/core/router/navigator.h"

#include <QPointer>
#include <QWidget>

namespace zorva {

namespace {
constexpr char kNavigatorProperty[] = "zorva_navigator";
constexpr char kDroppedProperty[] = "zorva_route_removed";
}  // namespace

QObject* Navigator::objectOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Tested before the navigator entry, so a widget carrying both finds none.
        if (w->property(kDroppedProperty).toBool())
            return nullptr;
        const QVariant value = w->property(kNavigatorProperty);
        // The nearest entry ends the search: if its navigator was deleted, the result is null and
        // no outer one is tried.
        if (value.isValid())
            return value.value<QPointer<QObject>>().data();
    }
    return nullptr;
}

Navigator* Navigator::of(const QWidget* widget) { return qobject_cast<Navigator*>(objectOf(widget)); }

void Navigator::attach(QWidget* host, QObject* navigator)
{
    host->setProperty(kNavigatorProperty, QVariant::fromValue(QPointer<QObject>(navigator)));
}

void Navigator::markDropped(QWidget* page) { page->setProperty(kDroppedProperty, true); }

}  // namespace zorva
