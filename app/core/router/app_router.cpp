/*
 * Turns navigation requests into two stacks of pages: a root stack and, as one entry of it, a
 * shell with a stack of its own. A request enters a queue, follows its redirects in a coroutine
 * and is applied in the order of asking, once those ahead of it are resolved or dropped; requests
 * made before start() are held back until then. A go cancels what still waits, while pop acts at
 * once, outside the queue. The page vectors decide what is shown and the stacked widgets follow
 * them, so both must change together.
 */
#include "app/core/router/app_router.h"

#include "app/core/router/route_paths.h"
#include "app/core/router/router_pages.h"
#include "app/core/theme/joined_tree.h"
#include "app/core/utils/async.h"

#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTimer>

namespace zorva {

// The warning threshold keeps the debug line in drain() silent unless a logging rule turns it on.
Q_LOGGING_CATEGORY(lcRouter, "zorva.router", QtWarningMsg)

namespace {
// Stands for the shell in rootStack(), as that entry has no location of its own.
const QString kShellEntry = QStringLiteral("<shell>");
}  // namespace

// Shared by the queue and its resolve() coroutine: a dropped request may leave the queue while the
// coroutine still runs, and whichever lets go last frees it.
struct AppRouter::Request {
    Op op = Op::Go;
    QString location;
    QVariant extra;
    ResultHandler onResult;
    // Set once the redirects are followed, also when they ended in an error; drain() does not
    // apply a request before that.
    bool resolved = false;
    // Set by a later go. The handler has been answered by then, so drain() just discards the
    // request.
    bool dropped = false;
    std::optional<RouteState> match;  // none: the error page
    QString error;
    // Where the redirects ended; an error page shows this location.
    QString finalLocation;
};

// The root widget starts without a parent. Whoever puts view() into a widget tree takes over its
// ownership, which the destructor respects.
AppRouter::AppRouter(RedirectSession& session, QObject* parent) : QObject(parent), session_(session)
{
    root_ = new QStackedWidget;
    root_->setObjectName(QStringLiteral("RootNavigator"));
    Navigator::attach(root_, this);
}

AppRouter::~AppRouter()
{
    // Pending pushes learn that they will not get a result.
    for (auto& request : queue_)
        if (request->onResult && !request->dropped)
            request->onResult(QVariant());
    // With a parent, Qt deletes the widget along with that parent, so only a root that was never
    // placed is deleted here.
    if (root_ && !root_->parent())
        delete root_;
}

QWidget* AppRouter::view() const { return root_; }

AppRouter* AppRouter::of(const QWidget* widget) { return qobject_cast<AppRouter*>(Navigator::objectOf(widget)); }

void AppRouter::setPageFactory(const QString& pattern, PageFactory factory)
{
    // A second factory for the same pattern replaces the first.
    factories_.insert(pattern, std::move(factory));
}

void AppRouter::setShellFactory(ShellFactory factory) { shellFactory_ = std::move(factory); }

// Providers run when a shell is built, so one added while a shell stands takes effect with the
// next shell.
void AppRouter::addShellProviders(ShellProviders providers) { shellProviders_.push_back(std::move(providers)); }

void AppRouter::markUnlocked()
{
    // Unlocking is one-way: exchange gives the old value, so a second call returns here and the
    // signal is sent only once.
    if (std::exchange(unlocked_, true))
        return;
    emit unlocked();
}

bool AppRouter::isUnlocked() const { return unlocked_; }

// Hands out the kept location a single time: after a visitor was turned away from a screen, the
// first call gives that screen and the next one the messenger default.
QString AppRouter::takeLocationAfterSignIn()
{
    return std::exchange(keptForSignIn_, std::nullopt).value_or(QString::fromLatin1(routes::kMessenger));
}

// Replays the requests made so far through enqueue(). Unless the first of them is a go, the
// initial location goes in front, so that a waiting push has a page beneath it: [push a] becomes
// [go initial, push a], while [go a] stays as it is.
void AppRouter::start()
{
    if (started_)
        return;
    // Must precede the enqueue() calls, which would otherwise put the requests back into
    // beforeStart_.
    started_ = true;
    std::vector<std::shared_ptr<Request>> waiting = std::move(beforeStart_);
    beforeStart_.clear();
    if (waiting.empty() || waiting.front()->op != Op::Go)
        enqueue(Op::Go, QString::fromLatin1(kInitialLocation), {}, {});
    for (auto& request : waiting)
        enqueue(request->op, request->location, request->extra, std::move(request->onResult));
}

void AppRouter::go(const QString& location, const QVariant& extra) { enqueue(Op::Go, location, extra, {}); }

void AppRouter::push(const QString& location, const QVariant& extra, ResultHandler onResult)
{
    enqueue(Op::Push, location, extra, std::move(onResult));
}

// Finishes when the pushed page is removed, with the value given to pop(). It finishes with an
// invalid QVariant when a later go drops the request or another navigation removes the page. The
// arguments are taken by value because a coroutine can outlive its caller's variables.
QCoro::Task<QVariant> AppRouter::pushForResult(QString location, QVariant extra)
{
    Completer<QVariant> done;
    push(location, extra, [done](const QVariant& result) mutable { done.complete(result); });
    co_return co_await done.wait();
}

// The new page gets no result handler; the one of the page it replaces is answered with an invalid
// QVariant.
void AppRouter::pushReplacement(const QString& location, const QVariant& extra)
{
    enqueue(Op::Replace, location, extra, {});
}

void AppRouter::enqueue(Op op, const QString& location, const QVariant& extra, ResultHandler onResult)
{
    auto request = std::make_shared<Request>();
    request->op = op;
    request->location = location;
    request->extra = extra;
    request->onResult = std::move(onResult);
    if (!started_) {
        beforeStart_.push_back(std::move(request));
        return;
    }
    if (op == Op::Go) {
        // The later go decides what is shown; earlier navigations still waiting are dropped.
        for (auto& earlier : queue_) {
            // Already answered by an earlier go, and still queued only because drain() has not
            // reached it.
            if (earlier->dropped)
                continue;
            earlier->dropped = true;
            if (earlier->onResult)
                std::exchange(earlier->onResult, {})(QVariant());
        }
    }
    // Queued before resolve() starts, because the coroutine may finish without suspending and its
    // drain() must then find the request here.
    queue_.push_back(request);
    startDetached(resolve(request), QStringLiteral("[router]"));
}

// Each turn asks the global redirect first, then the route's own, and starts again from the new
// location, so a route's redirect target passes the global check as well. The loop ends with a
// match, an error text or a dropped request.
QCoro::Task<> AppRouter::resolve(std::shared_ptr<Request> request)
{
    // The router may be destroyed during the wait below; the guard is tested before a member is
    // touched again.
    QPointer<AppRouter> self(this);
    QString location = request->location;
    int redirects = 0;
    for (;;) {
        if (request->dropped)
            break;
        const std::optional<QString> target = co_await globalRedirect(Location(location), session_, unlocked_);
        if (!self)
            co_return;
        if (!target) {
            std::optional<RouteState> match = table_.match(Location(location));
            if (!match) {
                request->error = QStringLiteral("no routes for location: ") + location;
                break;
            }
            const RouteDef& def = table_.route(table_.indexOf(match->pattern));
            // A route without a redirect function is a real page, so the location stands. The
            // caller's extra goes to this final match, whatever redirects came before.
            if (!def.redirect) {
                match->extra = request->extra;
                request->match = std::move(match);
                break;
            }
            // A route with a redirect function has no page of its own, so an empty answer is an
            // error and not a match.
            const std::optional<QString> moved = def.redirect(*match);
            if (!moved) {
                request->error = QStringLiteral("no page for location: ") + location;
                break;
            }
            location = *moved;
        } else {
            // Runs before location is overwritten, as it needs the one that was refused.
            keepForSignIn(location, *target);
            location = *target;
        }
        // Ends cycles such as a to b to a. Exactly kMaxRedirects moves are accepted and the next
        // one gives the error page.
        if (++redirects > kMaxRedirects) {
            request->error = QStringLiteral("too many redirects: ") + request->location;
            break;
        }
    }
    request->finalLocation = location;
    request->resolved = true;
    // Called for errors and dropped requests too; otherwise a finished request could hold up those
    // behind it.
    drain();
}

void AppRouter::keepForSignIn(const QString& location, const QString& redirect)
{
    // Only a location turned away for want of a session, that names a screen; a consent
    // location has a store of its own.
    const Location asked(location);
    // The redirect is compared as a whole, so only the bare login path counts as being turned
    // away.
    if (redirect != QLatin1String(routes::kLogin) || asked.path() == QLatin1String(routes::kOAuthAuthorize)
        || !table_.match(asked))
        return;
    keptForSignIn_ = location;
}

// Applies finished requests from the front only, which keeps the order of asking. If push b
// resolves before an earlier go a, it waits; when a is ready both are applied in one run, and
// locationChanged is sent once, with b.
void AppRouter::drain()
{
    bool applied = false;
    while (!queue_.empty() && (queue_.front()->resolved || queue_.front()->dropped)) {
        std::shared_ptr<Request> request = queue_.front();
        // Taken off before apply(), whose result handlers may navigate and so enter drain() again;
        // the request must not be found a second time.
        queue_.pop_front();
        if (request->dropped)
            continue;
        apply(*request);
        applied = true;
    }
    if (applied) {
        qCDebug(lcRouter).noquote() << "[router] location:" << locationForLog(currentLocation());
        emit locationChanged(currentLocation());
    }
    if (!isBusy()) {
        // Moved out first, because a woken coroutine may call settle() again and add to
        // idleWaiters_ during the loop.
        auto waiters = std::move(idleWaiters_);
        idleWaiters_.clear();
        for (auto& wake : waiters)
            wake();
        emit idle();
    }
}

// Returns at once when nothing waits; otherwise drain() wakes it when the router is no longer
// busy.
QCoro::Task<> AppRouter::settle()
{
    if (!isBusy())
        co_return;
    Completer<bool> done;
    idleWaiters_.push_back([done]() mutable { done.complete(true); });
    co_await done.wait();
}

// Changes the stacks first and picks the visible widgets once at the end, so pages in between are
// not made current by showTops().
void AppRouter::apply(Request& request)
{
    if (request.op == Op::Go)
        applyGo(request);
    else
        applyPush(request, request.op == Op::Replace);
    showTops();
}

AppRouter::Page AppRouter::makePage(const RouteState& state, bool isError, const QString& error)
{
    Page page;
    page.state = state;
    page.isError = isError;
    page.widget = isError ? RouterPages::errorPage(state.location.text(), error, *this) : buildWidget(state);
    page.widget->setProperty("zorva_route_location", state.location.text());
    return page;
}

QWidget* AppRouter::buildWidget(const RouteState& state)
{
    // The web-form route without an address has nothing to show but the notice and the way back.
    if (state.pattern == QLatin1String(routes::kKycWebView) && state.extra.toString().isEmpty())
        return RouterPages::kycUrlMissingPage(*this);
    // A missing factory, an empty one and one that returns null all end at the placeholder page.
    auto it = factories_.constFind(state.pattern);
    if (it != factories_.constEnd() && *it) {
        if (QWidget* widget = (*it)(state, *this))
            return widget;
    }
    return RouterPages::placeholderPage(
        state, table_.route(table_.indexOf(state.pattern)).area == RouteArea::FullWindow, *this);
}

// Works out the whole stack the location calls for, keeps the pages at the bottom that already fit
// and rebuilds the rest. Going from [a, a/b] to a/c keeps the widget of a, removes a/b and builds
// a/c. Removal runs from the top down.
void AppRouter::applyGo(Request& request)
{
    if (!request.match) {
        // The error page replaces everything.
        dropShell();
        while (!rootPages_.empty()) {
            removePage(rootPages_.back().page, QVariant());
            rootPages_.pop_back();
        }
        RouteState state;
        state.location = Location(request.finalLocation);
        Page page = makePage(state, true, request.error);
        place(*root_, page.widget);
        rootPages_.push_back({false, std::move(page)});
        return;
    }
    const RouteState& target = *request.match;
    const int index = table_.indexOf(target.pattern);
    const QList<int> chain = table_.chain(index);
    const bool inShell = table_.route(index).area == RouteArea::Shell;

    // The states of the new stack: the enclosing routes' pages, then the route's own.
    std::vector<RouteState> states;
    for (int i : chain) {
        RouteState s = target;
        s.pattern = table_.route(i).pattern;
        s.screen = i == index ? target.screen : table_.route(i).screen;
        if (i != index) {
            // The extra was meant for the target page alone.
            s.extra = QVariant();
            // An enclosing route knows only the parameters of its own pattern.
            for (auto it = s.pathParameters.begin(); it != s.pathParameters.end();) {
                if (s.pattern.contains(QLatin1Char(':') + it.key()))
                    ++it;
                else
                    it = s.pathParameters.erase(it);
            }
        }
        states.push_back(std::move(s));
    }

    // An enclosing page is reused when pattern and parameters agree. The last one must also have
    // the same location, and an extra on either side forces a new page: repeating a go without
    // extra keeps the page, repeating it with one rebuilds it.
    auto samePage = [](const Page& page, const RouteState& state, bool last) {
        if (page.isError || page.state.pattern != state.pattern || page.state.pathParameters != state.pathParameters)
            return false;
        return !last
            || (page.state.location == state.location && !state.extra.isValid() && !page.state.extra.isValid());
    };

    if (!inShell) {
        dropShell();
        std::size_t keep = 0;
        // Counts the fitting pages from the bottom and stops at the first mismatch, since a page
        // above a replaced one cannot stay.
        while (keep < rootPages_.size() && keep < states.size()
               && samePage(rootPages_[keep].page, states[keep], keep + 1 == states.size()))
            ++keep;
        while (rootPages_.size() > keep) {
            removePage(rootPages_.back().page, QVariant());
            rootPages_.pop_back();
        }
        for (std::size_t i = keep; i < states.size(); ++i) {
            Page page = makePage(states[i], false);
            place(*root_, page.widget);
            rootPages_.push_back({false, std::move(page)});
        }
        return;
    }

    // Only the shell stays on the root navigator.
    for (auto it = rootPages_.begin(); it != rootPages_.end();) {
        if (it->shell) {
            ++it;
            continue;
        }
        removePage(it->page, QVariant());
        it = rootPages_.erase(it);
    }
    // After this the shell is the sole root entry, whether it was kept above or is built now.
    ensureShell();
    std::vector<Page>* stack = &shellPages_;
    std::size_t keep = 0;
    while (keep < stack->size() && keep < states.size()
           && samePage((*stack)[keep], states[keep], keep + 1 == states.size()))
        ++keep;
    while (stack->size() > keep) {
        removePage(stack->back(), QVariant());
        stack->pop_back();
    }
    for (std::size_t i = keep; i < states.size(); ++i) {
        Page page = makePage(states[i], false);
        place(*shellNavigator_, page.widget);
        stack->push_back(std::move(page));
    }
}

// Adds one page without its enclosing routes. An unmatched location has no area, so its error page
// goes on the root stack, above a shell if there is one.
void AppRouter::applyPush(Request& request, bool replaceTop)
{
    const bool isError = !request.match;
    RouteState state;
    if (request.match) {
        state = *request.match;
    } else {
        state.location = Location(request.finalLocation);
    }
    const bool inShell = !isError && table_.route(table_.indexOf(state.pattern)).area == RouteArea::Shell;

    if (replaceTop) {
        // The top page of whichever navigator is on top goes.
        if (hasShell() && rootPages_.back().shell && !shellPages_.empty() && (inShell || rootPages_.size() == 1)) {
            // A shell page may replace the last one, as a new page follows at once. A full-window
            // page does not take the last one, so the shell beneath it is not left empty: [a, b]
            // becomes [a], but [a] stays.
            if (inShell || shellPages_.size() > 1) {
                removePage(shellPages_.back(), QVariant());
                shellPages_.pop_back();
            }
        } else if (!rootPages_.empty() && !rootPages_.back().shell) {
            removePage(rootPages_.back().page, QVariant());
            rootPages_.pop_back();
        }
    }

    // A shell page is built inside its shell, so the shell comes first.
    if (inShell)
        ensureShell();
    Page page = makePage(state, isError, request.error);
    // Kept with the page, so that removePage() can answer however the page goes.
    page.onResult = std::move(request.onResult);
    // ensureShell() has left a shell entry in rootPages_, so the loop below stops there: of [x,
    // shell, y] only y goes.
    if (inShell) {
        // A shell page shows inside the frame: whatever lies above the frame goes.
        while (!rootPages_.back().shell) {
            removePage(rootPages_.back().page, QVariant());
            rootPages_.pop_back();
        }
        place(*shellNavigator_, page.widget);
        shellPages_.push_back(std::move(page));
    } else {
        place(*root_, page.widget);
        rootPages_.push_back({false, std::move(page)});
    }
}

void AppRouter::place(QStackedWidget& navigator, QWidget* page)
{
    // addWidget makes the stack the page's parent, so the call that follows finds the page in its
    // place.
    navigator.addWidget(page);
    // Pages are built before they have a place in the tree.
    tellJoinedTree(page);
}

void AppRouter::ensureShell()
{
    if (hasShell())
        return;
    shellNavigator_ = new QStackedWidget;
    shellNavigator_->setObjectName(QStringLiteral("ShellNavigator"));
    // What the shell provides exists before its frame and its pages, and goes with the navigator.
    shellScope_ = new ShellScope(shellNavigator_);
    for (const ShellProviders& providers : shellProviders_)
        providers(*shellScope_);
    // A missing factory or a null frame makes the navigator its own frame, so shellFrame_ is set
    // either way and hasShell() holds from here on.
    QWidget* frame = shellFactory_ ? shellFactory_(*this, shellNavigator_) : nullptr;
    shellFrame_ = frame ? frame : shellNavigator_.data();
    place(*root_, shellFrame_);
    RootEntry entry;
    entry.shell = true;
    rootPages_.push_back(std::move(entry));
}

// Removes the shell pages from the top down, then the root entry and the frame; other root pages
// stay. Without a shell it changes nothing.
void AppRouter::dropShell()
{
    for (auto it = shellPages_.rbegin(); it != shellPages_.rend(); ++it)
        removePage(*it, QVariant());
    shellPages_.clear();
    for (auto it = rootPages_.begin(); it != rootPages_.end(); ++it) {
        if (it->shell) {
            // The erase invalidates the iterator, hence the break; ensureShell() adds no second
            // shell entry.
            rootPages_.erase(it);
            break;
        }
    }
    if (shellFrame_) {
        root_->removeWidget(shellFrame_);
        shellFrame_->hide();
        // Deferred, because the call may come from a widget inside the frame. The pointers are
        // cleared right away, so hasShell() is already false while the frame awaits deletion.
        shellFrame_->deleteLater();
    }
    shellFrame_.clear();
    shellNavigator_.clear();
    shellScope_.clear();
}

// Takes the widget off screen and answers the page's handler, but leaves the entry in its vector:
// the caller must erase it.
void AppRouter::removePage(Page& page, const QVariant& result)
{
    if (page.widget) {
        Navigator::markDropped(page.widget);
        // removeWidget neither deletes the page nor changes its parent, so deletion is requested
        // separately below.
        if (auto* stack = qobject_cast<QStackedWidget*>(page.widget->parentWidget()))
            stack->removeWidget(page.widget);
        page.widget->hide();
        page.widget->deleteLater();
        page.widget.clear();
    }
    if (page.onResult)
        std::exchange(page.onResult, {})(result);
}

void AppRouter::showTops()
{
    if (rootPages_.empty())
        return;
    const RootEntry& top = rootPages_.back();
    if (top.shell) {
        // The inner stack is set before the root shows the frame, so the shell appears with the
        // right page.
        if (!shellPages_.empty())
            shellNavigator_->setCurrentWidget(shellPages_.back().widget);
        root_->setCurrentWidget(shellFrame_);
    } else {
        root_->setCurrentWidget(top.page.widget);
    }
}

bool AppRouter::hasShell() const { return shellFrame_ != nullptr; }

// True while something would remain: roots [shell] with shell pages [a, b] can pop, with [a] alone
// they cannot, and [shell, x] can.
bool AppRouter::canPop() const
{
    if (!rootPages_.empty() && rootPages_.back().shell && shellPages_.size() > 1)
        return true;
    return rootPages_.size() > 1;
}

// Does nothing when no page would be left beneath. A shell showing its last page above another
// root page goes as a whole: [x, shell] becomes [x].
void AppRouter::pop(const QVariant& result)
{
    if (!canPop())
        return;
    if (rootPages_.back().shell && shellPages_.size() > 1) {
        removePage(shellPages_.back(), result);
        shellPages_.pop_back();
    } else if (rootPages_.back().shell) {
        dropShell();
    } else {
        removePage(rootPages_.back().page, result);
        rootPages_.pop_back();
    }
    showTops();
    emit locationChanged(currentLocation());
}

// Empty until the first navigation has been applied. For an error page the state holds just the
// location, with no pattern set.
std::optional<RouteState> AppRouter::currentState() const
{
    if (rootPages_.empty())
        return std::nullopt;
    const RootEntry& top = rootPages_.back();
    if (top.shell)
        return shellPages_.empty() ? std::nullopt : std::optional<RouteState>(shellPages_.back().state);
    return top.page.state;
}

QString AppRouter::currentLocation() const
{
    const std::optional<RouteState> state = currentState();
    return state ? state->location.text() : QString();
}

QWidget* AppRouter::currentPage() const
{
    if (rootPages_.empty())
        return nullptr;
    const RootEntry& top = rootPages_.back();
    if (top.shell)
        return shellPages_.empty() ? nullptr : shellPages_.back().widget.data();
    return top.page.widget;
}

// Listed from bottom to top, with the shell as a single marker; shellStack() gives what is inside
// it.
QStringList AppRouter::rootStack() const
{
    QStringList out;
    for (const RootEntry& entry : rootPages_)
        out << (entry.shell ? kShellEntry : entry.page.state.location.text());
    return out;
}

QStringList AppRouter::shellStack() const
{
    QStringList out;
    for (const Page& page : shellPages_)
        out << page.state.location.text();
    return out;
}

}  // namespace zorva
