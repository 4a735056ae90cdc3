#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/assistant/domain/analyst_feed.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorva;

using Texts = std::map<QString, QString>;

class AnalystBlocTest : public QObject {
    Q_OBJECT
private slots:
    // The reply streams in per conversation and is dropped when the finished reply (a system
    // message) arrives in that conversation only; another account's session forgets everything.
    void streamedTextLastsUntilItsReplyArrives()
    {
        AnalystFeed feed;
        AnalystBloc bloc(feed);
        emit feed.chunkReceived(AnalystChunk{"c1", "Hel"});
        emit feed.chunkReceived(AnalystChunk{"c2", "Other"});
        emit feed.chunkReceived(AnalystChunk{"c1", "lo"});
        QCOMPARE(bloc.state().pendingText, (Texts{{"c1", "Hello"}, {"c2", "Other"}}));

        QSignalSpy changes(&bloc, &BlocBase::stateChanged);
        emit feed.systemMessageReceived("c3");
        QCOMPARE(changes.size(), 0);
        emit feed.systemMessageReceived("c1");
        QCOMPARE(bloc.state().pendingText, (Texts{{"c2", "Other"}}));

        AnalystSeam seam{"c2", "m1", {SeamStep{"search", 2}}, 1500};
        emit feed.seamReceived(seam);
        seam.durationMs = 1700;
        emit feed.seamReceived(seam);  // the later account of the same message replaces the first
        QCOMPARE(bloc.state().seams.size(), size_t(1));
        QCOMPARE(bloc.state().seams.at("m1").durationMs, std::int64_t(1700));

        emit feed.sessionReset();
        QCOMPARE(bloc.state(), AnalystState{});
    }
};

QTEST_GUILESS_MAIN(AnalystBlocTest)
#include "analyst_bloc_test.moc"
