/*
 * Checks how many drains a sequence of connectivity reports starts. The table-driven test sends
 * its reports through a fake plugin, and the other calls handle() directly on a watcher that has
 * no plugin. Both count the calls of the drain callback.
 */
#include "app/core/services/connectivity_watcher.h"
#include "app/core/testing/fake_plugins.h"

#include <QTest>

using namespace zorva;
using engine::ConnectionKind;
using Kinds = QList<ConnectionKind>;

// Lets one table column hold a whole sequence of reports.
Q_DECLARE_METATYPE(QList<Kinds>)

class ConnectivityWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void drainsOnEachReturnOnline_data()
    {
        QTest::addColumn<QList<Kinds>>("reports");
        QTest::addColumn<int>("drains");
        const Kinds wifi{ConnectionKind::Wifi}, none{}, vpn{ConnectionKind::Vpn}, eth{ConnectionKind::Ethernet};
        const Kinds mobile{ConnectionKind::Mobile}, bt{ConnectionKind::Bluetooth}, other{ConnectionKind::Other};
        QTest::newRow("online first: nothing") << QList<Kinds>{wifi} << 0;
        QTest::newRow("online, offline, online") << QList<Kinds>{wifi, none, wifi} << 1;
        // The second offline report changes nothing, so only the step to Ethernet counts.
        QTest::newRow("offline, offline, online") << QList<Kinds>{none, none, eth} << 1;
        QTest::newRow("vpn alone is offline") << QList<Kinds>{wifi, vpn, wifi} << 1;
        // Offline, online, offline, online gives 2; the last report counts as online because Wi-Fi
        // is listed beside the VPN.
        QTest::newRow("bluetooth and other are offline")
            << QList<Kinds>{bt, mobile, other, Kinds{ConnectionKind::Vpn, ConnectionKind::Wifi}} << 2;
        QTest::newRow("every flip drains") << QList<Kinds>{none, wifi, none, mobile, none, eth} << 3;
    }
    void drainsOnEachReturnOnline()
    {
        QFETCH(QList<Kinds>, reports);
        QFETCH(int, drains);
        testing::FakeConnectivityPlugin plugin;
        int drained = 0;
        ConnectivityWatcher watcher([&drained] { ++drained; }, &plugin);
        watcher.start();
        watcher.start();  // a second start replaces the first subscription
        for (const Kinds& k : reports)
            plugin.report(k);
        QCOMPARE(drained, drains);
    }

    void withoutPluginNothingHappens()
    {
        int drained = 0;
        ConnectivityWatcher watcher([&drained] { ++drained; }, nullptr);
        watcher.start();
        // The watcher begins as online, so this empty report must come first for the Wi-Fi one to
        // be a return.
        watcher.handle({});
        watcher.handle({ConnectionKind::Wifi});
        QCOMPARE(drained, 1);  // a direct report still counts
    }
};

QTEST_GUILESS_MAIN(ConnectivityWatcherTest)
#include "connectivity_watcher_test.moc"
