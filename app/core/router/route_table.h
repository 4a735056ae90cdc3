#pragma once

#include "app/core/router/location.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace zorva {

// Where a route's page is shown: on the root navigator, full window above everything, or on the
// shell's navigator inside the desktop frame.
enum class RouteArea { FullWindow, Shell };

// What a page is built from: the location it was reached by, the matched route and its parameters,
// and the in-memory extra of the navigation (never set for a location from a link).
struct RouteState {
    Location location;
    QString pattern;                        // the matched route's pattern, for example "/dashboard/messenger/:id"
    QString screen;                         // the name of the screen the route shows
    QMap<QString, QString> pathParameters;  // decoded
    QVariant extra;

    QString pathParameter(const QString& name) const { return pathParameters.value(name); }
    std::optional<QString> queryValue(const QString& key) const { return location.queryValue(key); }
    // An entry of the extra map, or `fallback` when the extra is not a map or lacks the key.
    QVariant extraValue(const QString& key, const QVariant& fallback = {}) const;
};

// One route of the table, flattened: children carry their full pattern and their parent's index.
struct RouteDef {
    QString pattern;
    QString screen;  // empty for a route that only redirects
    RouteArea area = RouteArea::FullWindow;
    int parent = -1;  // the enclosing page route; its page lies under this one after a go
    // A route-level redirect: the new location, or none to show the route.
    std::function<std::optional<QString>(const RouteState&)> redirect;
};

// The application's routes in matching order: a parent before its children, children before the
// next sibling, first complete match wins.
class RouteTable {
public:
    RouteTable();

    // The route for `location`, with its path parameters; none when nothing matches.
    std::optional<RouteState> match(const Location& location) const;

    const RouteDef& route(int index) const { return routes_.at(index); }
    int indexOf(const QString& pattern) const;
    int size() const { return routes_.size(); }
    // Route indexes from the outermost enclosing route down to `index`.
    QList<int> chain(int index) const;
    // Replaces the own redirect of the route with `pattern` (tests of the redirect limit).
    void setRedirect(const QString& pattern, std::function<std::optional<QString>(const RouteState&)> redirect);

private:
    int add(const QString& pattern, const QString& screen, RouteArea area, int parent = -1);

    QList<RouteDef> routes_;
};

}  // namespace zorva
