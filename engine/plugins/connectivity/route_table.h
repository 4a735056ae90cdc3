#pragma once

#include "engine/plugins/connectivity/connectivity_plugin.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

namespace zorva::engine {

// The interfaces that carry a default route, from the kernel's route tables as /proc/net/route
// (IPv4) and /proc/net/ipv6_route (IPv6) print them, each named once. Routes on the loopback
// interface, rejecting (unreachable) routes and routes that are not up do not count; nor do lines
// that cannot be read.
QStringList defaultRouteInterfaces(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);

// What those interfaces are: Wi-Fi where `isWireless` says so, else a wired or unnamed link
// (Ethernet); each kind once. Empty for no interface.
QList<ConnectionKind> connectionKindsOf(const QStringList& interfaces,
                                        const std::function<bool(const QString&)>& isWireless);

}  // namespace zorva::engine
