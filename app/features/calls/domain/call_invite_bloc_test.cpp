/*
 * Drives CallInviteBloc by emitting the feed's signals directly and checks which of them end a
 * pending invite. No event loop runs between a signal and the check after it, so the tests also
 * rely on the bloc handling its events at once.
 */
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorva;

namespace {
// Goes through fromJson so that `payload` is filled as for a real invite; the bloc keeps just that
// part.
IncomingCall invite(const QString& room)
{
    return IncomingCall::fromJson(QJsonObject{{"roomName", room}, {"fromUserName", "Olga"}});
}
}  // namespace

class CallInviteBlocTest : public QObject {
    Q_OBJECT
private slots:
    // Only the pending invite's own call, answered or ended anywhere, takes it away; the user's
    // dismissal always does. Each end tells the keeper of the chat cards once.
    void theInviteLastsUntilItsCallSettles_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("gone");
        QTest::newRow("answered") << "answered"
                                  << "r1" << true;
        QTest::newRow("ended") << "ended"
                               << "r1" << true;
        // The pending invite is for "r1", so news of "r2" must leave it in place.
        QTest::newRow("another call answered") << "answered"
                                               << "r2" << false;
        QTest::newRow("another call ended") << "ended"
                                            << "r2" << false;
        // The room is empty because a dismissal names none; it ends whatever is pending.
        QTest::newRow("dismissed by the user") << "dismissed"
                                               << "" << true;
    }

    void theInviteLastsUntilItsCallSettles()
    {
        QFETCH(QString, how);
        QFETCH(QString, room);
        QFETCH(bool, gone);
        CallInviteFeed feed;
        CallInviteBloc bloc(feed);
        // Attached before the first signal, so an emission caused by the invite's arrival would be
        // counted too.
        QSignalSpy dismissed(&bloc, &CallInviteBloc::dismissed);
        emit feed.inviteReceived(invite("r1"));
        QCOMPARE(bloc.state().pendingInvite, std::optional<QJsonObject>(invite("r1").payload));
        if (how == "answered")
            emit feed.callAnswered(CallRoomEvent{room});
        else if (how == "ended")
            emit feed.callEnded(CallRoomEvent{room});
        else
            bloc.add(DismissCallInvite{});
        QCOMPARE(!bloc.state().pendingInvite, gone);
        // A settled call reaches `dismissed` through a second event, and the count of 1 shows that
        // this path does not announce twice.
        QCOMPARE(dismissed.size(), gone ? 1 : 0);
    }

    void aNewSessionForgetsThePendingInvite()
    {
        CallInviteFeed feed;
        CallInviteBloc bloc(feed);
        emit feed.inviteReceived(invite("r1"));
        emit feed.inviteReceived(invite("r2"));  // the newer invite replaces the older one
        QCOMPARE(bloc.state().pendingInvite->value("roomName").toString(), QStringLiteral("r2"));
        // Unlike a settled call, the reset names no room and clears whichever invite is pending.
        emit feed.sessionReset();
        QVERIFY(!bloc.state().pendingInvite);
    }
};

QTEST_GUILESS_MAIN(CallInviteBlocTest)
#include "call_invite_bloc_test.moc"
