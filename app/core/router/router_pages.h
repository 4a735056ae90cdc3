#pragma once

#include "app/core/router/route_table.h"

#include <QString>

class QWidget;

namespace zorva {

class AppRouter;

// The pages the router shows by itself. Each is a new widget without parent; the router owns it.
// Full-window pages carry the window bar, since the window has no system title bar.
struct RouterPages {
    // A screen whose feature has not registered it yet: names the screen and shows the location.
    static QWidget* placeholderPage(const RouteState& state, bool fullWindow);
    // A location without route or with too many redirects: says so and offers the way back.
    static QWidget* errorPage(const QString& location, const QString& error, AppRouter& router);
    // The verification web form reached without its address.
    static QWidget* kycUrlMissingPage();
};

}  // namespace zorva
