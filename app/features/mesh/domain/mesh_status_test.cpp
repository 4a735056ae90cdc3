// The mesh status value and holder, and the mesh's preference box.
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/log_capture.h"
#include "app/features/mesh/data/mesh_prefs_service.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace zorva;

// addColumn and QFETCH look the type up in Qt's meta-type system, so it is declared here; the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(zorva::MeshStatus)

namespace {

// Takes a list of pairs instead of a map, because a map would already have sorted them; with a key
// given twice, the later value stands.
MeshStatus statusOf(bool running, int peers, std::vector<std::pair<QString, bool>> pairs)
{
    MeshStatus s;
    s.running = running;
    s.peerCount = peers;
    // Inserted in the given order, so rows can build the same map in different orders.
    for (const auto& [key, value] : pairs)
        s.visibilityByContactUserId.insert_or_assign(key, value);
    return s;
}

}  // namespace

class MeshStatusTest : public QObject {
    Q_OBJECT

private slots:
    void equalityAndHash_data()
    {
        QTest::addColumn<MeshStatus>("a");
        QTest::addColumn<MeshStatus>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("fresh states") << MeshStatus{} << MeshStatus{} << true;
        QTest::newRow("same map, other insertion order")
            << statusOf(true, 2, {{"u1", true}, {"u2", false}, {"u3", true}})
            << statusOf(true, 2, {{"u3", true}, {"u1", true}, {"u2", false}}) << true;
        // A contact stored as false and a contact not stored are different states, though
        // visibleParticipantsOf leaves out both.
        QTest::newRow("false entry against no entry")
            << statusOf(true, 0, {{"u1", true}, {"u2", false}}) << statusOf(true, 0, {{"u1", true}}) << false;
        QTest::newRow("value differs") << statusOf(true, 0, {{"u1", true}}) << statusOf(true, 0, {{"u1", false}})
                                       << false;
        QTest::newRow("running differs") << statusOf(true, 0, {}) << statusOf(false, 0, {}) << false;
        QTest::newRow("peer count differs") << statusOf(true, 1, {}) << statusOf(true, 2, {}) << false;
    }

    void equalityAndHash()
    {
        QFETCH(MeshStatus, a);
        QFETCH(MeshStatus, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Equal states must hash alike; unequal ones may collide, so their hashes are not
        // compared.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    void copyWithReplacesOnlyWhatIsGiven()
    {
        const MeshStatus base = statusOf(false, 3, {{"u1", true}});
        QCOMPARE(base.copyWith(), base);
        QCOMPARE(base.copyWith(std::nullopt, true), statusOf(true, 3, {{"u1", true}}));
        QCOMPARE(base.copyWith(5), statusOf(false, 5, {{"u1", true}}));
        // An empty map counts as given and clears the entries, whereas std::nullopt keeps them: u1
        // is gone, while the count of 3 stays.
        QCOMPARE(base.copyWith(std::nullopt, std::nullopt, std::map<QString, bool>{}), statusOf(false, 3, {}));
    }

    void holderStartsStoppedAndOnlyRunningChanges()
    {
        const auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        // The holder has to work with no transport and with lookups that find nothing.
        MeshStatusBloc bloc(nullptr, none, none);
        QCOMPARE(bloc.state(), MeshStatus{});
        auto visible = bloc.visibleParticipantsOf({"u1", "u2"});
        QCOMPARE(std::ranges::distance(visible), 0);
        bloc.markRunning(true);
        QCOMPARE(bloc.state(), statusOf(true, 0, {}));
        bloc.markRunning(false);
        QCOMPARE(bloc.state(), MeshStatus{});
        // Once closed, the holder ignores further changes, so the flag stays false and no error is
        // raised.
        bloc.close();
        bloc.markRunning(true);
        QVERIFY(!bloc.state().running);
    }

    // The sequence reads the state when it is walked: a change after it was made shows.
    void visibleParticipantsAreReadWhenWalked()
    {
        // Gives the test access to emitState, since markRunning cannot fill the visibility map.
        struct Settable : MeshStatusBloc {
            void set(MeshStatus s) { emitState(std::move(s)); }
        } bloc;
        // Made while the map is still empty; a sequence that copied the state here would yield
        // nothing below.
        auto visible = bloc.visibleParticipantsOf({"u1", "u2", "u3"});
        bloc.set(statusOf(true, 2, {{"u1", true}, {"u2", false}, {"u3", true}}));
        QStringList walked;
        for (const QString& id : visible)
            walked << id;
        QCOMPARE(walked, (QStringList{"u1", "u3"}));
    }

    void damagedPrefsBoxIsRecreatedEmpty()
    {
        QTemporaryDir dir;
        {
            // Used just for the file's path; the scope closes the file and ends this store before
            // another opens the same folder.
            BoxStore boxes(dir.path());
            QFile file(boxes.pathOf(QString::fromLatin1(MeshPrefsService::kBoxName)));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'x'));
        }
        BoxStore boxes(dir.path());
        // Capturing starts before init, which writes the message looked for below.
        testing::LogCapture log;
        MeshPrefsService prefs(boxes);
        prefs.init();
        QVERIFY2(log.contains(QStringLiteral(" — recreating")), qPrintable(log.lines().join('\n')));
        QVERIFY(prefs.box() != nullptr);
        QVERIFY(boxes.isBoxOpen(QString::fromLatin1(MeshPrefsService::kBoxName)));
    }
};

QTEST_GUILESS_MAIN(MeshStatusTest)
#include "mesh_status_test.moc"
