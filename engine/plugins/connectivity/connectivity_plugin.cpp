#include "engine/plugins/connectivity/connectivity_plugin.h"

#include <QNetworkInformation>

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

DesktopConnectivityPlugin::DesktopConnectivityPlugin()
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info_ = QNetworkInformation::instance();
    if (!info_)
        return;
    auto changed = [this] { emit connectivityChanged(kindsOf(info_)); };
    connect(info_, &QNetworkInformation::reachabilityChanged, this, changed);
    connect(info_, &QNetworkInformation::transportMediumChanged, this, changed);
}

QList<ConnectionKind> DesktopConnectivityPlugin::currentConnectivity() const { return kindsOf(info_); }

void registerConnectivityPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopConnectivityPlugin>());
}

}  // namespace zorva::engine
