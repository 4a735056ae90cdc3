/*
 * Picks one server base URL from a fixed candidate list and moves to another when the current one
 * fails. The constructor builds the list once; the other methods only move current_ within it, so
 * it stays a valid index. init() restores a stored choice, probe() asks the candidates over the
 * network, and callers feed results in through reportSuccess() and reportFailureAndFallback().
 * Failure times and past successes live in memory; only the chosen URL is stored, and only after
 * init() has opened the cache.
 */
#include "app/core/api/endpoint_service.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/log.h"

#include <zorva/build_config.h>

#include <QDebug>
#include <QPointer>
#include <QUrl>

namespace zorva {

namespace {

// Candidates are compared as plain strings, so "host/" and "host//" must both become "host" before
// they are kept.
QString trimmedUrl(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Scheme and path are left out, so two URLs on one host and port match even when their paths
// differ. A URL that names no port gives "host:-1".
QString authorityOf(const QString& url)
{
    const QUrl u(url);
    return u.host() + QLatin1Char(':') + QString::number(u.port(-1));
}

}  // namespace

EndpointService::Settings EndpointService::buildSettings()
{
    Settings s;
    s.primaryBaseUrl = QString::fromUtf8(build::kApiBaseUrl.data(), qsizetype(build::kApiBaseUrl.size()));
    for (const auto& extra : build::kApiExtraCandidates)
        if (!extra.empty())
            s.extraCandidates << QString::fromUtf8(extra.data(), qsizetype(extra.size()));
    // The media server is reached on the base URLs that serve it: the candidates on the media
    // setting's host and port; the primary base URL when none is.
    const QString media = QString::fromUtf8(build::kMediaBaseUrl.data(), qsizetype(build::kMediaBaseUrl.size()));
    for (const QString& c : QStringList{s.primaryBaseUrl} + s.extraCandidates)
        if (authorityOf(c) == authorityOf(media))
            s.mediaBaseUrls << c;
    if (s.mediaBaseUrls.isEmpty())
        s.mediaBaseUrls << s.primaryBaseUrl;
    return s;
}

EndpointService::EndpointService(Settings settings, EndpointCacheOpener openCache, Clock& clock, QObject* parent)
    : QObject(parent), openCache_(std::move(openCache)), clock_(clock)
{
    // Keeps the first appearance of each URL, primary first: A/, B, A, C becomes A, B, C with A
    // current.
    for (const QString& c : QStringList{settings.primaryBaseUrl} + settings.extraCandidates) {
        const QString url = trimmedUrl(c);
        if (!url.isEmpty() && !candidates_.contains(url))
            candidates_ << url;
    }
    // baseUrl() and mediaBaseUrl() read the list without a check, so it must hold at least one
    // entry.
    if (candidates_.isEmpty())
        candidates_ << trimmedUrl(settings.primaryBaseUrl);
    for (const QString& m : settings.mediaBaseUrls)
        mediaBaseUrls_ << trimmedUrl(m);
}

QCoro::Task<> EndpointService::init()
{
    if (candidates_.size() < 2 || !openCache_)
        co_return;
    try {
        // cache_ is set before the read, so if reading throws, later choices can still be written.
        cache_ = openCache_();
        const std::optional<QJsonValue> stored = cache_->read ? cache_->read() : std::nullopt;
        if (stored && stored->isString()) {
            const int index = candidates_.indexOf(stored->toString());
            if (index >= 0) {
                const QString before = baseUrl();
                current_ = index;
                if (baseUrl() != before)
                    emit baseUrlChanged(baseUrl());
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcEndpoint).noquote() << "[Endpoint] remembered base URL unavailable:" << e.what();
    }
}

QString EndpointService::mediaBaseUrl() const
{
    if (mediaBaseUrls_.contains(baseUrl()))
        return baseUrl();
    for (const QString& c : candidates_)
        if (mediaBaseUrls_.contains(c))
            return c;
    return candidates_.first();
}

void EndpointService::persist(const QString& url)
{
    // Noted before the write, so a write that throws is not tried again on every reportSuccess()
    // for the same URL.
    lastPersisted_ = url;
    if (!cache_ || !cache_->write)
        return;
    try {
        cache_->write(url);
    } catch (const std::exception& e) {
        qCDebug(lcEndpoint).noquote() << "[Endpoint] could not remember base URL:" << e.what();
    }
}

void EndpointService::setActive(const QString& url, bool persistChoice)
{
    const int index = candidates_.indexOf(url);
    if (index < 0)
        return;
    const QString before = baseUrl();
    // The index moves before the signal goes out, so a slot that calls baseUrl() sees the new URL.
    // Selecting the current URL again emits nothing but can still store it.
    current_ = index;
    if (persistChoice)
        persist(url);
    if (baseUrl() != before)
        emit baseUrlChanged(baseUrl());
}

QCoro::Task<> EndpointService::probe(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds receiveTimeout)
{
    if (candidates_.size() < 2)
        co_return;
    QStringList order{baseUrl()};
    for (const QString& c : candidates_)
        if (!order.contains(c))
            order << c;

    // The service may be destroyed while a request is pending, so self is checked after the
    // co_await before any member is touched.
    QPointer<EndpointService> self(this);
    HttpClient probeClient(HttpClientOptions{QString(), connectTimeout, receiveTimeout, {}});
    for (const QString& candidate : order) {
        try {
            HttpRequest request = probeClient.newRequest("GET", candidate + QStringLiteral("/health"));
            const HttpResponse response = co_await probeClient.send(std::move(request));
            if (!self)
                co_return;
            // Another status falls through to the next candidate; if none gives 200, the current
            // one stays.
            if (response.status == 200) {
                setActive(candidate, true);
                co_return;
            }
        } catch (const HttpFailure& caught) {
            logHandled(lcEndpoint, QStringLiteral("[Endpoint] a candidate did not answer the probe"), caught);
            if (!self)
                co_return;
        }
    }
}

void EndpointService::reportSuccess()
{
    if (candidates_.size() < 2)
        return;
    const QString url = baseUrl();
    failureTimes_.erase(url);
    succeeded_.insert(url);
    if (lastPersisted_ != url)
        persist(url);
}

bool EndpointService::reportFailureAndFallback()
{
    const int n = static_cast<int>(candidates_.size());
    if (n < 2)
        return false;
    const Instant now = clock_.now();
    failureTimes_[baseUrl()] = now;
    const auto coolDownUs = std::chrono::duration_cast<std::chrono::microseconds>(kCoolDown).count();

    int chosen = -1;
    // The walk starts after the current index and wraps: with n = 3 and current 1 it looks at 2,
    // 0, 1. The last is the current one, stamped just above, so its elapsed time is 0 and it is
    // not picked. Exactly 300 s still counts as resting.
    for (int i = 1; i <= n && chosen < 0; ++i) {
        const int index = (current_ + i) % n;
        const auto failed = failureTimes_.find(candidates_.at(index));
        if (failed == failureTimes_.end() || failed->second.microsecondsTo(now) > coolDownUs)
            chosen = index;
    }

    if (chosen < 0) {
        // Every candidate failed recently: prefer the one that failed longest ago among those that
        // have worked before, then the one that failed longest ago at all.
        auto oldest = [&](bool onlySucceeded) {
            int best = -1;
            for (int index = 0; index < n; ++index) {
                if (index == current_)
                    continue;
                const QString& url = candidates_.at(index);
                const auto failed = failureTimes_.find(url);
                if (failed == failureTimes_.end() || (onlySucceeded && !succeeded_.contains(url)))
                    continue;
                // Strictly earlier, so on equal times the lower index stays.
                if (best < 0 || failed->second.isBefore(failureTimes_.at(candidates_.at(best))))
                    best = index;
            }
            return best;
        };
        chosen = oldest(true);
        if (chosen < 0)
            chosen = oldest(false);
        if (chosen < 0)
            chosen = (current_ + 1) % n;
    }

    const bool changed = candidates_.at(chosen) != baseUrl();
    // Not stored yet: reportSuccess() does that once the new URL has worked.
    setActive(candidates_.at(chosen), false);
    return changed;
}

}  // namespace zorva
