#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace zorva {

// How a widget moves between pages, the one way every screen navigates: it finds the navigator
// above it in the widget tree, as it finds the theme, and opens another feature's page by its
// route path (route_paths.h) and an in-memory extra, never by building that page itself.
//
//     if (Navigator* navigator = Navigator::of(this))
//         navigator->push(QString::fromLatin1(routes::kContacts));
//
// The app's router is the navigator of every page it shows (AppRouter); a test attaches one of
// its own to the window it builds a screen in. A page the router has dropped finds none, so a
// screen that has left stops navigating. UI thread only.
class Navigator {
public:
    // Gets what the pushed page is popped with; an invalid QVariant when it goes without one.
    using ResultHandler = std::function<void(const QVariant& result)>;

    // The navigator above `widget`, or null outside every navigator and inside a dropped page.
    static Navigator* of(const QWidget* widget);
    // Makes `navigator`, a QObject that implements Navigator (Q_INTERFACES), the one of `host` and
    // of every widget under it.
    static void attach(QWidget* host, QObject* navigator);
    // Marks `page` as dropped: nothing under it finds a navigator any more.
    static void markDropped(QWidget* page);
    // The navigator object attached above `widget` (see of()), for code that needs its own type.
    static QObject* objectOf(const QWidget* widget);

    // The visible stack is replaced by the location's.
    virtual void go(const QString& location, const QVariant& extra = {}) = 0;
    // The location's page goes on top; `onResult` gets what it is popped with.
    virtual void push(const QString& location, const QVariant& extra = {}, ResultHandler onResult = {}) = 0;
    // Like push, but the top page goes.
    virtual void pushReplacement(const QString& location, const QVariant& extra = {}) = 0;
    // The top page goes with `result`; never the last one.
    virtual void pop(const QVariant& result = {}) = 0;
    virtual bool canPop() const = 0;

protected:
    ~Navigator() = default;
};

}  // namespace zorva

Q_DECLARE_INTERFACE(zorva::Navigator, "zorva.Navigator")
