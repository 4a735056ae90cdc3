/*
 * Reports which kinds of connection are up, from one of two sources that watch() picks on its
 * first run. If watchRoutes() gets a netlink socket, routeKinds_ holds the last answer and
 * rereadRoutes() renews it when the kernel sends a message; otherwise kindsOf() asks info_ afresh.
 * A routeSocket_ of 0 or above marks the first source as the one in use. Registration puts watch()
 * off until the first frame, but currentConnectivity() runs it sooner if asked.
 */
#include "engine/plugins/connectivity/connectivity_plugin.h"

#include "engine/plugins/connectivity/route_table.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QPointer>
#include <QSocketNotifier>

#include <utility>

#if defined(Q_OS_LINUX)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zorva::engine {

namespace {

QList<ConnectionKind> kindsOf(const QNetworkInformation* info)
{
    if (!info)
        return {};
    // Reachability decides first: Disconnected and Unknown give an empty list whatever the medium,
    // while local or site-only reach counts as connected.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Unknown: return {};
    default: break;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectionKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectionKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth: return {ConnectionKind::Bluetooth};
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectionKind::Ethernet};
    case QNetworkInformation::TransportMedium::Unknown:
        // A desktop that is reachable but cannot name its medium is on a wired or unnamed link.
        return {ConnectionKind::Ethernet};
    }
    return {ConnectionKind::Other};
}

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<ConnectionKind> kindsFromRouteTables()
{
    const QStringList interfaces = defaultRouteInterfaces(readProcFile(QStringLiteral("/proc/net/route")),
                                                          readProcFile(QStringLiteral("/proc/net/ipv6_route")));
    return connectionKindsOf(interfaces, [](const QString& interface) {
        // The name becomes part of a path, so one with a slash is taken as not wireless instead of
        // being looked up elsewhere.
        return !interface.contains(QLatin1Char('/'))
            && QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(interface));
    });
}

}  // namespace

DesktopConnectivityPlugin::~DesktopConnectivityPlugin()
{
    // The notifier has no parent, so it is deleted here, and before the close, because it still
    // watches that descriptor.
    delete routeNotifier_;
#if defined(Q_OS_LINUX)
    if (routeSocket_ >= 0)
        ::close(routeSocket_);
#endif
}

bool DesktopConnectivityPlugin::watchRoutes()
{
#if defined(Q_OS_LINUX)
    // Non-blocking, because rereadRoutes() reads until nothing is left and would otherwise hang
    // there.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    routeSocket_ = fd;
    routeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(routeNotifier_, &QSocketNotifier::activated, this, &DesktopConnectivityPlugin::rereadRoutes);
    // Read only after the bind: a route that changes in between leaves a message on the socket, so
    // rereadRoutes() still sees it.
    routeKinds_ = kindsFromRouteTables();
    return true;
#else
    return false;
#endif
}

void DesktopConnectivityPlugin::rereadRoutes()
{
#if defined(Q_OS_LINUX)
    // The messages only say that something changed: they are read away (an overflow of the socket's
    // buffer says the same) and the tables are read again.
    char buffer[8192];
    while (::recv(routeSocket_, buffer, sizeof buffer, 0) > 0) {
    }
#endif
    QList<ConnectionKind> kinds = kindsFromRouteTables();
    // A message may leave the kinds as they were, such as a second wired link beside the first,
    // and then gives no report. Order counts in the comparison.
    if (kinds == routeKinds_)
        return;
    routeKinds_ = std::move(kinds);
    emit connectivityChanged(routeKinds_);
}

void DesktopConnectivityPlugin::watch()
{
    if (std::exchange(watching_, true))
        return;
    if (watchRoutes()) {
        // The first report says where things start: a start without a connection is then followed
        // by a report of the connection that comes.
        emit connectivityChanged(routeKinds_);
        return;
    }
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info_ = QNetworkInformation::instance();
    if (!info_)
        return;
    auto changed = [this] { emit connectivityChanged(kindsOf(info_)); };
    connect(info_, &QNetworkInformation::reachabilityChanged, this, changed);
    connect(info_, &QNetworkInformation::transportMediumChanged, this, changed);
}

QList<ConnectionKind> DesktopConnectivityPlugin::currentConnectivity() const
{
    // The first question may come before the first frame; on the netlink path watch() then emits
    // its first report before this call returns.
    const_cast<DesktopConnectivityPlugin*>(this)->watch();
    return routeSocket_ >= 0 ? routeKinds_ : kindsOf(info_);
}

void registerConnectivityPlugin(PluginRegistrar* registrar)
{
    auto plugin = std::make_unique<DesktopConnectivityPlugin>();
    // The pointer is taken while `plugin` still owns the object, before the move below. QPointer
    // turns null if the plugin is destroyed first, so late work does nothing.
    registrar->afterFirstFrame([watched = QPointer<DesktopConnectivityPlugin>(plugin.get())] {
        if (watched)
            watched->watch();
    });
    registrar->addPlugin(std::move(plugin));
}

}  // namespace zorva::engine
