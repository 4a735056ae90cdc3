#include "engine/plugins/connectivity/connectivity_plugin.h"

#include <QNetworkInformation>
#include <QPointer>

#include <utility>

namespace zorva::engine {

namespace {

QList<ConnectionKind> kindsOf(const QNetworkInformation* info)
{
    if (!info)
        return {};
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

}  // namespace

void DesktopConnectivityPlugin::watch()
{
    if (std::exchange(watching_, true))
        return;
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
    const_cast<DesktopConnectivityPlugin*>(this)->watch();
    return kindsOf(info_);
}

void registerConnectivityPlugin(PluginRegistrar* registrar)
{
    auto plugin = std::make_unique<DesktopConnectivityPlugin>();
    registrar->afterFirstFrame([watched = QPointer<DesktopConnectivityPlugin>(plugin.get())] {
        if (watched)
            watched->watch();
    });
    registrar->addPlugin(std::move(plugin));
}

}  // namespace zorva::engine
