#include "app/core/notifications/desktop/freedesktop_notification_facility.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zorva {

namespace {

QString dbusError(const QDBusError& error)
{
    return error.message().isEmpty() ? error.name() : error.name() + QString::fromUtf8(": ") + error.message();
}

}  // namespace

FreedesktopNotificationFacility::FreedesktopNotificationFacility(QDBusConnection bus, QString appName)
    : bus_(std::move(bus)), appName_(std::move(appName))
{
}

QCoro::Task<> FreedesktopNotificationFacility::initialize(const NotificationFacilitySettings& settings)
{
    defaultActionName_ = settings.linuxDefaultActionName;
    if (bus_.isConnected() && !listening_) {
        const QString service = QString::fromLatin1(kService);
        const QString path = QString::fromLatin1(kPath);
        const QString iface = QString::fromLatin1(kInterface);
        bus_.connect(service, path, iface, QString::fromUtf8("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        listening_ = true;
    }
    co_return;
}

QCoro::Task<> FreedesktopNotificationFacility::requireService()
{
    if (!bus_.isConnected())
        throw NotificationFacilityError(QString::fromUtf8("no session bus: desktop notifications are unavailable"));
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromUtf8("org.freedesktop.DBus"), QString::fromUtf8("/org/freedesktop/DBus"),
        QString::fromUtf8("org.freedesktop.DBus"), QString::fromUtf8("NameHasOwner"));
    ask << QString::fromLatin1(kService);
    QDBusPendingReply<bool> owned = bus_.asyncCall(ask);
    co_await owned;
    if (owned.isError())
        throw NotificationFacilityError(dbusError(owned.error()));
    if (!owned.value())
        throw NotificationFacilityError(QString::fromUtf8("no notification service on the session bus"));
}

QCoro::Task<QStringList> FreedesktopNotificationFacility::capabilities()
{
    if (!capabilities_) {
        QDBusMessage ask =
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                           QString::fromLatin1(kInterface), QString::fromUtf8("GetCapabilities"));
        QDBusPendingReply<QStringList> caps = bus_.asyncCall(ask);
        co_await caps;
        if (caps.isError())
            throw NotificationFacilityError(dbusError(caps.error()));
        capabilities_ = caps.value();
    }
    co_return *capabilities_;
}

QCoro::Task<> FreedesktopNotificationFacility::show(int id, const QString& title, const QString& body,
                                                    const QString& payload, NotificationAlert alert)
{
    co_await requireService();
    const QStringList caps = co_await capabilities();
    const bool markup = caps.contains(QString::fromUtf8("body-markup"));
    QStringList actions;
    if (!defaultActionName_.isEmpty())
        actions << QString::fromUtf8("default") << defaultActionName_;
    QVariantMap hints;
    if (alert == NotificationAlert::IncomingCall) {
        hints.insert(QString::fromUtf8("sound-name"), QString::fromLatin1(kCallSoundName));
        hints.insert(QString::fromUtf8("category"), QString::fromLatin1(kCallCategory));
        hints.insert(QString::fromUtf8("urgency"), QVariant::fromValue<uchar>(kCriticalUrgency));
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                         QString::fromLatin1(kInterface), QString::fromUtf8("Notify"));
    notify << appName_ << serverIds_.value(id, 0u) << QString() << title << (markup ? body.toHtmlEscaped() : body)
           << actions << hints << int(-1);
    QDBusPendingReply<uint> shown = bus_.asyncCall(notify);
    co_await shown;
    if (shown.isError())
        throw NotificationFacilityError(dbusError(shown.error()));
    const uint serverId = shown.value();
    if (const auto old = serverIds_.constFind(id); old != serverIds_.cend() && *old != serverId)
        payloads_.remove(*old);
    serverIds_.insert(id, serverId);
    payloads_.insert(serverId, payload);
}

QCoro::Task<bool> FreedesktopNotificationFacility::playsSounds()
{
    try {
        co_await requireService();
        const QStringList caps = co_await capabilities();
        co_return caps.contains(QString::fromUtf8("sound"));
    } catch (const NotificationFacilityError&) {
        co_return false;
    }
}

QCoro::Task<> FreedesktopNotificationFacility::cancel(int id)
{
    co_await requireService();
    const auto known = serverIds_.constFind(id);
    if (known == serverIds_.cend())
        co_return;  // nothing of ours is shown under this id
    const uint serverId = *known;
    serverIds_.erase(known);
    payloads_.remove(serverId);
    QDBusMessage close =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QString::fromUtf8("CloseNotification"));
    close << serverId;
    QDBusPendingReply<> closed = bus_.asyncCall(close);
    co_await closed;
    // A notification the user already dismissed answers with an error; it is gone either way.
}

void FreedesktopNotificationFacility::onActionInvoked(uint serverId, const QString& actionKey)
{
    const auto payload = payloads_.constFind(serverId);
    if (payload == payloads_.cend() || actionKey != QLatin1String("default"))
        return;
    emit tapped(*payload);
}

}  // namespace zorva
