#pragma once

#include "app/core/router/global_redirect.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_table.h"
#include "app/core/router/shell_scope.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class QWidget;

namespace zorva {

// The application's one router: turns a location into the screens to show, keeps every signed-in
// screen inside the desktop shell and sends everyone else through the global redirect.
//
// Two navigators, each a stack of pages of which the top one is visible:
// - the root navigator (view()): full-window pages, and at most one shell entry: the desktop frame
//   made by the shell factory around the shell navigator;
// - the shell navigator: the pages of shell routes, shown inside that frame.
//
// Navigating:
// - go(location): the visible stack is replaced by the location's stack (the pages of the enclosing
//   routes, then the route's own: "/dashboard/messenger/42" gives the conversation list under the
//   chat). Pages of the old stack that the new one has at the same place are kept.
// - push(location): the route's page goes on top; `onResult` gets what the page is popped with (an
//   invalid QVariant when it is dropped without a result). A shell page pushed while full-window
//   pages lie above the shell drops those pages first.
// - pushReplacement(location): like push, but the top page goes.
// - pop(result), canPop(): the top page of the shell navigator while it holds more than one page
//   and is on top, else the top entry of the root navigator; never the last one.
// The extra of a navigation is an in-memory value (a QVariantMap for most routes); a location from
// a link never carries one.
//
// Every navigation first passes the global redirect and the matched route's own redirect, at most
// kMaxRedirects times; a location that matches nothing, or needs more redirects, shows the error
// page. Redirects are asynchronous: the previous page stays visible meanwhile. Navigations are
// applied in the order they were asked for; a go drops every earlier one that has not been applied
// yet (their results are invalid). Before start() navigations are only queued; start() shows the
// initial location "/splash" unless the first queued navigation is a go, then the queue.
//
// Screens of the routes: a feature registers the screen of a route once, from the composition of
// the app, before start():
//     router.setPageFactory(QString::fromLatin1(routes::kLogin),
//                           [&](const RouteState& state, AppRouter& router) { return new LoginScreen(...); });
// The factory gets the route's parameters, query and extra (RouteState) and returns a new widget;
// the router owns it from then on and deletes it when its page goes. A route without a factory
// shows a coming-soon page with its section's title and a way back. The desktop shell registers
// itself with setShellFactory: it gets the shell navigator's widget as its content and follows
// locationChanged for the path.
// What the shell places above its pages is named with addShellProviders, by each feature that owns
// one of them: each new shell gets a ShellScope, filled by all of them, in the order they were added,
// before the frame and the shell's pages are built.
//
// Widgets navigate through the Navigator above them (Navigator::of(widget)), which the router is
// for every page it shows. Code without a widget (a service that opens a sheet or pushes a page)
// is handed the router by the composition root and reaches the root navigator through it; there is
// no process-wide navigator key. UI thread only.
class AppRouter : public QObject, public Navigator {
    Q_OBJECT
    Q_INTERFACES(zorva::Navigator)
public:
    using PageFactory = std::function<QWidget*(const RouteState& state, AppRouter& router)>;
    // Builds the frame around `content` (the shell navigator); the router owns the result.
    using ShellFactory = std::function<QWidget*(AppRouter& router, QWidget* content)>;
    using ResultHandler = Navigator::ResultHandler;
    // Names what a new shell's scope provides.
    using ShellProviders = std::function<void(ShellScope& scope)>;

    static constexpr int kMaxRedirects = 5;
    static constexpr const char* kInitialLocation = "/splash";

    // `session` answers the global redirect's questions; it must outlive the router.
    explicit AppRouter(RedirectSession& session, QObject* parent = nullptr);
    ~AppRouter() override;

    // The root navigator's widget; the root view places it.
    QWidget* view() const;
    // The router above `widget`; null outside every router and inside a page that has gone (it
    // may wait for its deletion a little longer). For code that needs the router itself; a
    // widget that only navigates uses Navigator::of.
    static AppRouter* of(const QWidget* widget);

    void setPageFactory(const QString& pattern, PageFactory factory);
    void setShellFactory(ShellFactory factory);
    void addShellProviders(ShellProviders providers);

    void start();
    bool isStarted() const { return started_; }

    void go(const QString& location, const QVariant& extra = {}) override;
    void push(const QString& location, const QVariant& extra = {}, ResultHandler onResult = {}) override;
    // push, waiting for the page's result.
    QCoro::Task<QVariant> pushForResult(QString location, QVariant extra = {});
    void pushReplacement(const QString& location, const QVariant& extra = {}) override;
    void pop(const QVariant& result = {}) override;
    bool canPop() const override;

    // The location of the visible page; empty before the first page.
    QString currentLocation() const;
    // The route state of the visible page, or none.
    std::optional<RouteState> currentState() const;
    // The visible page's widget.
    QWidget* currentPage() const;
    // The locations of the root navigator's entries, bottom first; the shell entry reads "<shell>".
    QStringList rootStack() const;
    QStringList shellStack() const;
    // Whether the shell frame is on the root navigator.
    bool hasShell() const;
    // The scope of the shell on the root navigator, or null without one. A shell page's factory
    // always finds it: the shell is made before its pages.
    ShellScope* shellScope() const { return shellScope_; }

    // The process-wide unlock mark: set by post-login navigation, read by the global redirect.
    // Setting it the first time emits unlocked().
    void markUnlocked();
    bool isUnlocked() const;

    // A location the global redirect sent to sign-in for want of a session (a link opened while
    // signed out) is kept in memory, the latest one only, for the first screen after sign-in.
    std::optional<QString> locationKeptForSignIn() const { return keptForSignIn_; }
    // The first signed-in location: the kept one, taken so that it leads there once, else the
    // messenger.
    QString takeLocationAfterSignIn();

    // Resolves when no navigation is waiting for its redirect any more.
    QCoro::Task<> settle();
    bool isBusy() const { return !queue_.empty() || !beforeStart_.empty(); }

    const RouteTable& table() const { return table_; }
    RouteTable& table() { return table_; }

signals:
    // The visible location changed (after each applied navigation or pop).
    void locationChanged(const QString& location);
    void idle();
    // The unlock mark was set: the PIN lock, if any, no longer holds the session back.
    void unlocked();

private:
    enum class Op { Go, Push, Replace };
    struct Request;
    struct Page {
        RouteState state;
        QPointer<QWidget> widget;
        ResultHandler onResult;
        bool isError = false;
    };

    void enqueue(Op op, const QString& location, const QVariant& extra, ResultHandler onResult);
    QCoro::Task<> resolve(std::shared_ptr<Request> request);
    void keepForSignIn(const QString& location, const QString& redirect);
    void drain();
    void apply(Request& request);
    void applyGo(Request& request);
    void applyPush(Request& request, bool replaceTop);

    Page makePage(const RouteState& state, bool isError, const QString& error = {});
    QWidget* buildWidget(const RouteState& state);
    void ensureShell();
    void place(QStackedWidget& navigator, QWidget* page);
    void dropShell();
    void removePage(Page& page, const QVariant& result);
    void showTops();

    RedirectSession& session_;
    RouteTable table_;
    QHash<QString, PageFactory> factories_;
    ShellFactory shellFactory_;
    std::vector<ShellProviders> shellProviders_;

    QPointer<QStackedWidget> root_;
    QPointer<QStackedWidget> shellNavigator_;
    QPointer<QWidget> shellFrame_;
    QPointer<ShellScope> shellScope_;
    // Root entries; an entry without widget state (shell == true) stands for the shell frame.
    struct RootEntry {
        bool shell = false;
        Page page;
    };
    std::vector<RootEntry> rootPages_;
    std::vector<Page> shellPages_;

    std::deque<std::shared_ptr<Request>> queue_;
    std::vector<std::shared_ptr<Request>> beforeStart_;
    bool started_ = false;
    bool unlocked_ = false;
    std::optional<QString> keptForSignIn_;
    std::vector<std::function<void()>> idleWaiters_;
};

}  // namespace zorva
