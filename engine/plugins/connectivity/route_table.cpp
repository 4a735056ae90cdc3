/*
 * Parses the kernel's two route listings as text and reduces them to interface names, then to
 * connection kinds. Both loops share usable() and one duplicate-checking `add`, so IPv4 names come
 * first and IPv6 adds only new ones. No file is opened here, and the wireless question goes to the
 * caller's function.
 */
#include "engine/plugins/connectivity/route_table.h"

#include <QByteArrayList>

namespace zorva::engine {

namespace {

// Route flags as the kernel prints them (linux/route.h, ipv6_route.h).
constexpr uint kRouteUp = 0x0001;
constexpr uint kRouteReject = 0x0200;

bool usable(const QByteArray& interface, uint flags)
{
    // Flags 0x0003 pass, since the up bit is set and the reject bit clear; 0x0201 has both bits
    // and fails.
    return !interface.isEmpty() && interface != "lo" && (flags & kRouteUp) && !(flags & kRouteReject);
}

// Tabs and runs of spaces become single spaces first, so column padding makes no empty fields.
QByteArrayList fieldsOf(const QByteArray& line) { return line.simplified().split(' '); }

}  // namespace

QStringList defaultRouteInterfaces(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes)
{
    QStringList interfaces;
    const auto add = [&interfaces](const QByteArray& interface) {
        const QString name = QString::fromLatin1(interface);
        if (!interfaces.contains(name))
            interfaces.append(name);
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, after a header line.
    const QByteArrayList ipv4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < ipv4.size(); ++i) {
        const QByteArrayList fields = fieldsOf(ipv4[i]);
        if (fields.size() < 8)
            continue;
        bool flagsRead = false;
        bool destinationRead = false;
        bool maskRead = false;
        const uint flags = fields[3].toUInt(&flagsRead, 16);
        const uint destination = fields[1].toUInt(&destinationRead, 16);
        const uint mask = fields[7].toUInt(&maskRead, 16);
        // toUInt gives 0 on failure, the very value sought here, so the read results must be
        // checked too. Zero is the same in either byte order, so the words need no conversion.
        if (flagsRead && destinationRead && maskRead && destination == 0 && mask == 0 && usable(fields[0], flags))
            add(fields[0]);
    }
    // Destination, its prefix length, source, its prefix length, next hop, metric, references, use,
    // flags, interface; no header.
    static const QByteArray kAnyAddress(32, '0');
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QByteArrayList fields = fieldsOf(line);
        if (fields.size() < 10)
            continue;
        bool flagsRead = false;
        const uint flags = fields[8].toUInt(&flagsRead, 16);
        // The address is compared as text, since 128 bits do not fit a uint.
        if (flagsRead && fields[0] == kAnyAddress && fields[1] == "00" && usable(fields[9], flags))
            add(fields[9]);
    }
    return interfaces;
}

QList<ConnectionKind> connectionKindsOf(const QStringList& interfaces,
                                        const std::function<bool(const QString&)>& isWireless)
{
    QList<ConnectionKind> kinds;
    for (const QString& interface : interfaces) {
        // Without a function, every interface counts as Ethernet.
        const ConnectionKind kind =
            isWireless && isWireless(interface) ? ConnectionKind::Wifi : ConnectionKind::Ethernet;
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    return kinds;
}

}  // namespace zorva::engine
