#pragma once

#include "app/core/router/centered_page.h"
#include "app/core/router/route_table.h"

#include <QString>

#include <functional>

class QWidget;

namespace zorva {

class AppLocalizations;
class AppRouter;

// The pages the router shows by itself. Each is a new widget without parent; the router owns it.
// Full-window pages carry the window bar, since the window has no system title bar.
struct RouterPages {
    // A screen whose feature has not built it yet: the section's title, a line saying it is
    // coming, and the way back (the page below, or the messenger when nothing lies below).
    static QWidget* placeholderPage(const RouteState& state, bool fullWindow, AppRouter& router);
    // The same page with another way on: the button named by `actionText` runs `action`.
    static CenteredPage* comingSoonPage(const RouteState& state, bool fullWindow, CenteredPage::Text actionText,
                                        std::function<void()> action);
    // The title of the section the route with `pattern` belongs to, in the language of `t`.
    static QString sectionTitle(const QString& pattern, const AppLocalizations& t);
    // A location without route or with too many redirects: says so and offers the way back.
    static QWidget* errorPage(const QString& location, const QString& error, AppRouter& router);
    // The verification web form reached without its address.
    static QWidget* kycUrlMissingPage(AppRouter& router);
};

}  // namespace zorva
