#pragma once

#include "app/core/utils/instant.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace zorva::engine {
class DeepLinksPlugin;
}

namespace zorva {

class AppRouter;
class Clock;

// The location a link opens, and whether it goes on top of the current stack (push) or replaces
// it (go).
struct DeepLinkTarget {
    QString location;
    bool push = false;

    QString toString() const;
    bool operator==(const DeepLinkTarget&) const = default;
};

// Follows the service's web links and a few of the program's own: consent links on the service's
// own consent hosts, public call rooms ("/room/<code>") on the program's scheme or the service's
// own web hosts, "zorvaid://user/<name>", and organisation invites only as
// "zorvaid://invite?token=" or "/invite?token=" on the service's own web hosts. A link from any
// other scheme or host is not the service's and opens nothing. A link only opens a page; what it
// asks for is confirmed there.
// The same link twice within three seconds is followed once (the start-up link may arrive both as
// the initial link and as an event). Values taken from a link are escaped before they become part
// of a location. Files another program opens with this one ("Open with", `zorvadesk FILE...`)
// open the share target, which asks which chat they go to. UI thread only.
class DeepLinkHandler : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDuplicateWindowUs = 3LL * 1000 * 1000;

    // `consentHosts`: the hosts whose "/oauth/auth" links open the consent screen; `webHosts`: the
    // service's own web hosts, whose "/invite" and "/room/" links open the invitation and call
    // screens.
    DeepLinkHandler(Clock& clock, QStringList consentHosts, QStringList webHosts, QObject* parent = nullptr);

    // The consent hosts of the build settings.
    static QStringList buildConsentHosts();
    // The service's web hosts of the build settings: its link hosts, and the hosts of its public
    // site and of its public web base address.
    static QStringList buildWebHosts();

    std::optional<DeepLinkTarget> resolve(const QString& link) const;
    // Whether `link` repeats the last handled link less than three seconds after it; a link that is
    // no repeat becomes the last handled one.
    bool isDuplicate(const QString& link, const Instant& now);

    // Handles the initial link of `receiver`, then every later one, navigating with `router`.
    // Called once at start-up, not awaited.
    QCoro::Task<> init(engine::DeepLinksPlugin* receiver, AppRouter& router);
    void handle(const QString& link);
    // Pushes the share target with the local files `paths`.
    void openFiles(const QStringList& paths);
    // The share target's files: one record ({"path": ...}) per path.
    static QVariantList sharedFileRecords(const QStringList& paths);

private:
    Clock& clock_;
    QStringList consentHosts_;
    QStringList webHosts_;
    QPointer<AppRouter> router_;
    std::optional<QString> lastLink_;
    Instant lastTime_;
};

}  // namespace zorva
