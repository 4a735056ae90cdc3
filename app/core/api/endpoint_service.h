#pragma once

#include "app/core/utils/clock.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace zorva {

// The one value the endpoint service remembers across runs, "active_base_url" in the box
// "endpoint_cache". The opener opens the box (and may throw); reads and writes may throw too.
struct EndpointCache {
    std::function<std::optional<QJsonValue>()> read;
    std::function<void(const QString&)> write;
};
using EndpointCacheOpener = std::function<EndpointCache()>;

// Decides which server base URL the app talks to: an ordered list of compiled-in candidates,
// the current one as an observable value, a start-up health probe, failover after failures (a
// failed candidate rests for 300 s), and the memory of a choice that worked. With one candidate it
// only publishes that URL. UI thread only; `baseUrlChanged` is emitted synchronously on change.
class EndpointService : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString primaryBaseUrl;
        QStringList extraCandidates;
        QStringList mediaBaseUrls;
    };
    // The compiled-in settings.
    static Settings buildSettings();

    static constexpr auto kCoolDown = std::chrono::seconds(300);
    static constexpr auto kProbeTimeout = std::chrono::seconds(4);
    static constexpr const char* kCacheBox = "endpoint_cache";
    static constexpr const char* kCacheKey = "active_base_url";

    EndpointService(Settings settings, EndpointCacheOpener openCache, Clock& clock, QObject* parent = nullptr);

    // Restores the remembered choice; absorbs every failure.
    QCoro::Task<> init();

    QString baseUrl() const { return candidates_.at(current_); }
    QStringList candidates() const { return candidates_; }
    QString mediaBaseUrl() const;

    // Asks "<candidate>/health" of each candidate, the current one first, and makes the first that
    // answers exactly 200 current (and remembered). Nothing to do with one candidate.
    QCoro::Task<> probe(std::chrono::milliseconds connectTimeout = kProbeTimeout,
                        std::chrono::milliseconds receiveTimeout = kProbeTimeout);

    // A request or connection on the current base URL succeeded.
    void reportSuccess();
    // The current base URL failed: switches to another candidate; answers whether the base URL changed.
    bool reportFailureAndFallback();

    // Makes `baseUrl` current when it is a candidate; remembers it when `persist`.
    void setActive(const QString& baseUrl, bool persist = true);

signals:
    void baseUrlChanged(const QString& baseUrl);

private:
    void persist(const QString& baseUrl);

    QStringList candidates_;
    QStringList mediaBaseUrls_;
    int current_ = 0;
    std::map<QString, Instant> failureTimes_;
    QSet<QString> succeeded_;
    std::optional<QString> lastPersisted_;
    EndpointCacheOpener openCache_;
    std::optional<EndpointCache> cache_;
    Clock& clock_;
};

}  // namespace zorva
