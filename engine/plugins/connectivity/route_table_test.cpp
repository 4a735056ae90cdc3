/*
 * Checks the route parser and the kind mapping on made-up tables, so the results do not depend on
 * the machine's own network. Small builders write table lines in the kernel's column order, and Qt
 * Test runs each test function once per row of the _data function that shares its name. Expected
 * lists are compared with their order.
 */
#include "engine/plugins/connectivity/route_table.h"

#include <QSet>
#include <QTest>

using namespace zorva::engine;

namespace {

// The parser skips the first IPv4 line unread, so a table without this header would lose its first
// route.
const QByteArray kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

QByteArray ipv4Route(const char* interface, const char* destination, const char* flags, const char* mask)
{
    // The parser reads fields 0, 1, 3 and 7, which the arguments fill; the gateway, counters and
    // metric are fixed filler.
    return QByteArray(interface) + '\t' + destination + "\t0100A8C0\t" + flags + "\t0\t0\t100\t" + mask + "\t0\t0\t0\n";
}

QByteArray ipv6Route(const char* destination, const char* prefix, const char* flags, const char* interface)
{
    // Here the parser reads fields 0, 1, 8 and 9, so flags and interface come last.
    return QByteArray(destination) + ' ' + prefix + " 00000000000000000000000000000000 00 "
        + "fe800000000000000000000000000001 00000400 00000001 00000000 " + flags + ' ' + interface + '\n';
}

const char* kAny6 = "00000000000000000000000000000000";

}  // namespace

class RouteTableTest : public QObject {
    Q_OBJECT
private slots:
    void defaultRoutesNameTheirInterfaces_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<QStringList>("interfaces");

        // The route is up, but its destination and mask are not zero, so it adds no interface by
        // itself.
        const QByteArray lanOnly = kIpv4Header + ipv4Route("eth0", "0000A8C0", "0001", "00FFFFFF");
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QStringList();
        QTest::newRow("wired, IPv4") << lanOnly + ipv4Route("eth0", "00000000", "0003", "00000000") << QByteArray()
                                     << QStringList{QStringLiteral("eth0")};
        QTest::newRow("only the local network") << lanOnly << QByteArray() << QStringList();
        // 0x0002 lacks the up bit 0x0001; destination and mask would otherwise pass.
        QTest::newRow("default route not up")
            << kIpv4Header + ipv4Route("eth0", "00000000", "0002", "00000000") << QByteArray() << QStringList();
        QTest::newRow("zero destination with a mask is no default route")
            << kIpv4Header + ipv4Route("eth0", "00000000", "0003", "000000FF") << QByteArray() << QStringList();
        // Flags, destination and mask all pass here, so only the name `lo` rules the route out.
        QTest::newRow("loopback") << kIpv4Header + ipv4Route("lo", "00000000", "0003", "00000000") << QByteArray()
                                  << QStringList();
        QTest::newRow("IPv6 only") << kIpv4Header << ipv6Route(kAny6, "00", "00000003", "wlan0")
                                   << QStringList{QStringLiteral("wlan0")};
        QTest::newRow("IPv6 unreachable default on loopback")
            << kIpv4Header << ipv6Route(kAny6, "00", "00200200", "lo") << QStringList();
        // 0x0201 has the up bit and the reject bit 0x0200, so the reject test alone turns this
        // route away; the loopback row above also fails on its name and its up bit.
        QTest::newRow("IPv6 rejecting route elsewhere")
            << kIpv4Header << ipv6Route(kAny6, "00", "00000201", "eth0") << QStringList();
        QTest::newRow("IPv6 prefix route")
            << kIpv4Header << ipv6Route("fe800000000000000000000000000000", "40", "00000001", "eth0") << QStringList();
        // eth0 is in both tables and comes out once, in its IPv4 place.
        QTest::newRow("both families, two links, each named once")
            << kIpv4Header + ipv4Route("eth0", "00000000", "0003", "00000000")
                + ipv4Route("tun0", "00000000", "0001", "00000000")
            << ipv6Route(kAny6, "00", "00000003", "eth0")
            << QStringList{QStringLiteral("eth0"), QStringLiteral("tun0")};
        // The second IPv4 line has the eight fields needed, yet `zz` and `yy` are not hex and
        // toUInt gives 0 for them; only the read results keep it from passing as a default route.
        // The other lines have too few fields.
        QTest::newRow("lines that cannot be read")
            << kIpv4Header + "eth0\t00000000\n" + "eth0\tzz\t0\t0003\t0\t0\t0\tyy\n"
            << QByteArray("garbage\n" + QByteArray(kAny6) + " 00 short\n") << QStringList();
    }
    void defaultRoutesNameTheirInterfaces()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QStringList, interfaces);
        QCOMPARE(defaultRouteInterfaces(ipv4, ipv6), interfaces);
    }

    void interfacesGiveTheirKinds_data()
    {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QList<ConnectionKind>>("kinds");
        QTest::newRow("none") << QStringList() << QList<ConnectionKind>();
        QTest::newRow("wired") << QStringList{QStringLiteral("eth0")}
                               << QList<ConnectionKind>{ConnectionKind::Ethernet};
        QTest::newRow("wireless") << QStringList{QStringLiteral("wlan0")}
                                  << QList<ConnectionKind>{ConnectionKind::Wifi};
        QTest::newRow("both") << QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0")}
                              << QList<ConnectionKind>{ConnectionKind::Ethernet, ConnectionKind::Wifi};
        // Neither name starts with `wlan`, so Ethernet is found twice and kept once.
        QTest::newRow("unnamed links count once as wired")
            << QStringList{QStringLiteral("eth0"), QStringLiteral("tun0")}
            << QList<ConnectionKind>{ConnectionKind::Ethernet};
    }
    void interfacesGiveTheirKinds()
    {
        QFETCH(QStringList, interfaces);
        QFETCH(QList<ConnectionKind>, kinds);
        // Judges by name in place of the /sys lookup the plugin uses, so no such interfaces need
        // exist.
        const auto wireless = [](const QString& interface) { return interface.startsWith(QLatin1String("wlan")); };
        QCOMPARE(connectionKindsOf(interfaces, wireless), kinds);
    }
};

QTEST_GUILESS_MAIN(RouteTableTest)
#include "route_table_test.moc"
