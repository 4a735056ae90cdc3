#pragma once

#include "engine/plugin_registry.h"

#include <QList>
#include <QObject>

#include <memory>

class QNetworkInformation;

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

// The desktop plugin over QNetworkInformation. Without a backend (no network manager reachable)
// it reports nothing and answers an empty list.
//
// The backend loads its own libraries and asks the system over D-Bus, tens of milliseconds that the
// first screen does not need: it is loaded once the first frame is drawn, or by the first question
// before that. Reports start from then on.
class DesktopConnectivityPlugin final : public ConnectivityPlugin {
    Q_OBJECT
public:
    DesktopConnectivityPlugin() = default;
    QList<ConnectionKind> currentConnectivity() const override;
    // Loads the backend and starts reporting; once.
    void watch();

private:
    QNetworkInformation* info_ = nullptr;
    bool watching_ = false;
};

void registerConnectivityPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
