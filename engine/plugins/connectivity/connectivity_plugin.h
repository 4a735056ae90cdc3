#pragma once

#include "engine/plugin_registry.h"

#include <QList>
#include <QObject>

#include <memory>

class QNetworkInformation;
class QSocketNotifier;

namespace zorva::engine {

// The kinds of connection the operating system reports as up.
enum class ConnectionKind { Wifi, Mobile, Ethernet, Vpn, Bluetooth, Other };

// The connectivity plugin: what is up now, and a report each time that changes.
class ConnectivityPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "connectivity";

    // Empty when nothing is up (or nothing is known).
    virtual QList<ConnectionKind> currentConnectivity() const = 0;

signals:
    void connectivityChanged(const QList<zorva::engine::ConnectionKind>& kinds);
};

// The desktop plugin. On Linux it reads the kernel's route tables and follows their changes over
// a netlink socket: an interface other than loopback with a default route is a connection (the
// test GLib's network monitor makes), Wi-Fi when the interface is wireless. Qt's network
// information would do the same through that monitor where no NetworkManager answers, and set up
// GIO and its D-Bus types to do it (2.6 MiB resident at the signed-in home). Elsewhere, or without
// a netlink socket, it is QNetworkInformation's backend; without one it reports nothing and answers
// an empty list.
//
// Either loads or asks something the first screen does not need: it starts once the first frame
// is drawn, or at the first question before that. Reports start from then on.
class DesktopConnectivityPlugin final : public ConnectivityPlugin {
    Q_OBJECT
public:
    DesktopConnectivityPlugin() = default;
    ~DesktopConnectivityPlugin() override;
    QList<ConnectionKind> currentConnectivity() const override;
    // Starts following the connections and reporting; once.
    void watch();

private:
    bool watchRoutes();
    void rereadRoutes();

    QNetworkInformation* info_ = nullptr;
    bool watching_ = false;
    // The netlink socket and what the route tables said last.
    int routeSocket_ = -1;
    QSocketNotifier* routeNotifier_ = nullptr;
    QList<ConnectionKind> routeKinds_;
};

void registerConnectivityPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
