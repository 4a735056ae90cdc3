/*
 * Turns the links and file paths a plugin delivers into router navigations. init() stores the
 * router, handles what was there at start-up and then subscribes to later arrivals. A link goes
 * through handle(), which logs it, drops a recent repeat and asks resolve() for a target before it
 * calls push or go. resolve() depends only on the link and the two host lists, so it works without
 * a router, while handle() and openFiles() navigate only after init().
 */
#include "app/core/router/deep_link_handler.h"

#include "app/core/router/app_router.h"
#include "app/core/router/deep_link_logging.h"
#include "app/core/router/location.h"
#include "app/core/router/route_paths.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/url_escape.h"
#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "zorva/build_config.h"

#include <QDebug>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace zorva {

Q_LOGGING_CATEGORY(lcDeepLink, "zorva.deeplink")

QString DeepLinkTarget::toString() const
{
    return QStringLiteral("DeepLinkTarget(%1, push: %2)")
        .arg(location, push ? QStringLiteral("true") : QStringLiteral("false"));
}

DeepLinkHandler::DeepLinkHandler(Clock& clock, QStringList consentHosts, QStringList webHosts, QObject* parent)
    : QObject(parent), clock_(clock), consentHosts_(std::move(consentHosts)), webHosts_(std::move(webHosts))
{
}

QStringList DeepLinkHandler::buildConsentHosts()
{
    QStringList hosts;
    // An empty entry would equal the host of a link that has none, so it is left out.
    for (std::string_view host : build::kConsentHosts)
        if (!host.empty())
            hosts << QString::fromUtf8(host.data(), qsizetype(host.size()));
    return hosts;
}

QStringList DeepLinkHandler::buildWebHosts()
{
    QStringList hosts;
    auto add = [&hosts](const QString& host) {
        if (!host.isEmpty() && !hosts.contains(host, Qt::CaseInsensitive))
            hosts << host;
    };
    for (std::string_view host : build::kLinkHosts)
        add(QString::fromUtf8(host.data(), qsizetype(host.size())));
    // These settings are whole addresses, so only their host part is taken. One without a host
    // yields an empty string, which add() drops, as it does a host already listed in another
    // letter case.
    for (std::string_view base : {build::kPublicSiteUrl, build::kPublicWebBaseUrl})
        add(QUrl(QString::fromUtf8(base.data(), qsizetype(base.size()))).host());
    return hosts;
}

namespace {

// QUrl lowercases the scheme when it parses, so a link written with capitals matches too.
bool isOwnScheme(const QUrl& url) { return url.scheme() == QLatin1String("zorvaid"); }

bool isWebLinkOf(const QUrl& url, const QStringList& hosts)
{
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("https") || scheme == QLatin1String("http");
    // The whole host is compared, never its beginning or end, and host() leaves out user info and
    // port. A listed name placed before an "@" therefore does not count.
    return web && hosts.contains(url.host(), Qt::CaseInsensitive);
}

// An invitation reaches the app two ways only: the app's own scheme with the host "invite", and
// the "/invite" page of one of the service's own web hosts.
bool isInvitationLink(const QUrl& url, const QStringList& webHosts)
{
    if (isOwnScheme(url))
        return url.host() == QLatin1String("invite") && (url.path().isEmpty() || url.path() == QLatin1String("/"));
    return isWebLinkOf(url, webHosts)
        && (url.path() == QLatin1String("/invite") || url.path() == QLatin1String("/invite/"));
}

}  // namespace

// Tries the rules in order, and the first match wins: consent, invitation, room, user. An
// invitation without a token falls through, but the later rules need a "/room/" path or the host
// "user", so it ends with no target.
std::optional<DeepLinkTarget> DeepLinkHandler::resolve(const QString& link) const
{
    const QUrl url(link);
    if (!url.isValid())
        return std::nullopt;
    const QString path = url.path();
    const QString host = url.host();
    // Kept encoded so that an escaped "&" inside a value does not turn into a separator. The
    // consent rule passes this text on unchanged.
    const QString query = url.query(QUrl::FullyEncoded);

    if (path == QLatin1String("/oauth/auth") && isWebLinkOf(url, consentHosts_))
        return DeepLinkTarget{
            QStringLiteral("/oauth/authorize") + (query.isEmpty() ? QString() : QLatin1Char('?') + query), true};

    if (isInvitationLink(url, webHosts_)) {
        // The value is decoded here and escaped again below: "a%26b%3Dc" is read as "a&b=c" and
        // written back as "a%26b%3Dc", so it remains one value.
        const QString token =
            Location(QLatin1Char('?') + query).queryValue(QStringLiteral("token")).value_or(QString());
        if (!token.isEmpty())
            return DeepLinkTarget{QStringLiteral("/invite?token=") + escapeQueryValue(token), false};
    }

    // The encoded path is split, because there an escaped slash is still "%2F" and not yet a
    // separator.
    const QStringList segments = linkPathSegments(url.path(QUrl::FullyEncoded));
    // A room link from anywhere else would put a stranger's room behind a familiar-looking link.
    const bool ownLink = isOwnScheme(url) || isWebLinkOf(url, webHosts_);
    // On the app's own scheme the host is not looked at, only the path: host "app" with path
    // "/room/abc" gives the code "abc". With "room" as the host the path is just "/abc", and this
    // rule does not match.
    if (ownLink && path.startsWith(QLatin1String("/room/")) && !segments.isEmpty() && !segments.last().isEmpty())
        return DeepLinkTarget{QStringLiteral("/dashboard/voice?publicCode=") + escapeQueryValue(segments.last()),
                              false};

    // Only the first segment names the user; with the path "/anna/extra" the target is
    // "/dashboard/user/anna".
    if (url.scheme() == QLatin1String("zorvaid") && host == QLatin1String("user") && !segments.isEmpty()
        && !segments.first().isEmpty())
        return DeepLinkTarget{QStringLiteral("/dashboard/user/") + escapePathSegment(segments.first()), false};

    return std::nullopt;
}

// Asking has an effect: a link that is no repeat replaces the remembered one. A repeat leaves the
// time alone, so the window runs from the link that was followed: after 0 s, one at 2.9 s is
// dropped and one at 3.0 s is followed. Only one link is remembered, so A, B, A in quick
// succession follows all three.
bool DeepLinkHandler::isDuplicate(const QString& link, const Instant& now)
{
    if (lastLink_ && *lastLink_ == link && lastTime_.microsecondsTo(now) < kDuplicateWindowUs)
        return true;
    lastLink_ = link;
    lastTime_ = now;
    return false;
}

// Nothing in the body awaits, so all of it has run by the time the call returns.
QCoro::Task<> DeepLinkHandler::init(engine::DeepLinksPlugin* receiver, AppRouter& router)
{
    // Must come first: handle() and openFiles() below do nothing while the router is unset. It is
    // also kept when there is no receiver, so direct calls still navigate.
    router_ = &router;
    if (!receiver)
        co_return;
    try {
        const QString initial = receiver->initialLink();
        if (!initial.isEmpty())
            handle(initial);
    } catch (const std::exception& e) {
        // A failing start-up link is logged and passed over, so the connections below are still
        // made.
        qCWarning(lcDeepLink).noquote() << "Initial link error: " + redactText(QString::fromUtf8(e.what()));
    }
    connect(receiver, &engine::DeepLinksPlugin::linkReceived, this, &DeepLinkHandler::handle);
    const QStringList files = receiver->initialFiles();
    if (!files.isEmpty())
        openFiles(files);
    connect(receiver, &engine::DeepLinksPlugin::filesReceived, this, &DeepLinkHandler::openFiles);
}

QVariantList DeepLinkHandler::sharedFileRecords(const QStringList& paths)
{
    QVariantList records;
    for (const QString& path : paths)
        records << QVariantMap{{QStringLiteral("path"), path}};
    return records;
}

void DeepLinkHandler::openFiles(const QStringList& paths)
{
    qCInfo(lcDeepLink).noquote() << "Files received:" << paths.size();
    // The router is held by a QPointer, which reads as null once the router has been destroyed.
    if (paths.isEmpty() || !router_)
        return;
    router_->push(QString::fromLatin1(routes::kShareTarget), sharedFileRecords(paths));
}

void DeepLinkHandler::handle(const QString& link)
{
    qCInfo(lcDeepLink).noquote() << "Deep link received: " + locationForLog(link);
    // The check comes before resolve(), so a link that opens nothing is remembered as well.
    if (isDuplicate(link, clock_.now())) {
        qCInfo(lcDeepLink).noquote() << "Deep link ignored: same link again within the startup window";
        return;
    }
    const std::optional<DeepLinkTarget> target = resolve(link);
    if (!target || !router_)
        return;
    if (target->push)
        router_->push(target->location);
    else
        router_->go(target->location);
}

}  // namespace zorva
