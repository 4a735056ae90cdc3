/*
 * Drives a GroupCallBloc with a real feed, comparing its states, held call and log lines with
 * fixed expectations. A Rig wires the holder to scripted or unsupported operations and records the
 * type name at each state change. Intents go in through add() and may finish later, so tests wait
 * for their outcome on the event loop. Server events are emitted on the feed and checked on the
 * next line, so their handlers must have finished by the time emit returns. hold() brings the
 * holder into Waiting or InCall with the call from heldCall(), whose ids h1, u1 and g1 the
 * expectations rely on.
 */
#include "app/core/testing/log_capture.h"
#include "app/core/utils/async.h"
#include "app/features/call_history/data/unsupported_group_call_operations.h"
#include "app/features/call_history/domain/group_call_feed.h"
#include "app/features/call_history/domain/group_call_operations.h"
#include "app/features/call_history/domain/group_call_repository.h"
#include "app/features/call_history/presentation/group_call_bloc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::group_call;

namespace {

// Single quotes stand for double ones so that payloads stay readable inside C++ literals; a value
// therefore cannot contain an apostrophe. Text that does not parse as an object gives an empty
// object, so a typo here looks like an empty payload and not like an error.
QJsonObject payloadOf(QString text) { return QJsonDocument::fromJson(text.replace('\'', '"').toUtf8()).object(); }

class NoRepository final : public GroupCallRepository {
public:
    QCoro::Task<QList<GroupCall>> getActiveCallsForMe() override { co_return QList<GroupCall>{}; }
};

// The host h1 is not among the invitations, so a change of host to u1 is visible both by id and by
// name. There is exactly one invitation, the baseline for the size checks. Built afresh on each
// call, it also serves as the expected value for a held call that must not have changed.
GroupCall heldCall(const QString& id = QStringLiteral("g1"))
{
    GroupCall call;
    call.id = id;
    call.livekitRoomName = QStringLiteral("room-") + id;
    call.hostUserId = QStringLiteral("h1");
    call.hostDisplayName = QStringLiteral("Host");
    GroupCallInvite invite;
    invite.id = QStringLiteral("i1");
    invite.userId = QStringLiteral("u1");
    invite.displayName = QStringLiteral("Ann");
    invite.avatarUrl = QStringLiteral("ann.png");
    call.invites << invite;
    return call;
}

// Operations that answer the call given, or wait for the test to finish a join.
class ScriptedOperations final : public GroupCallOperations {
public:
    // Empty means that join() answers at once. A test fills it before adding JoinCall and
    // completes it to let the join end.
    std::optional<Completer<GroupCall>> pendingJoin;

    QCoro::Task<GroupCall> create(QStringList, std::optional<QString>) override { co_return heldCall(); }
    QCoro::Task<GroupCall> join(QString id) override
    {
        if (!pendingJoin)
            co_return heldCall(id);
        // The copy lives in the coroutine's own frame, so the wait does not lean on the optional
        // member. Completing the member still ends this wait, which the join test depends on.
        Completer<GroupCall> completer = *pendingJoin;
        GroupCall call = co_await completer.wait();
        co_return call;
    }
    QCoro::Task<> decline(QString) override { co_return; }
    QCoro::Task<> leave(QString) override { co_return; }
    QCoro::Task<> invite(QString, QStringList) override { co_return; }
    QCoro::Task<> kick(QString, QString) override { co_return; }
    QCoro::Task<> muteAll(QString) override { co_return; }
    QCoro::Task<> end(QString) override { co_return; }
};

// The holder keeps references to the members declared above it, so they must come first: members
// are destroyed in reverse order and the holder goes before what it refers to. The state listener
// captures this, so a Rig has to stay where it was built.
struct Rig {
    NoRepository repository;
    ScriptedOperations scripted;
    UnsupportedGroupCallOperations unsupported;
    GroupCallFeed feed;
    std::unique_ptr<GroupCallBloc> bloc;
    // Type names in the order of the state changes since the last clear(), so a test can tell no
    // change from a change there and back.
    QStringList states;

    explicit Rig(bool supported = true)
    {
        // The cast gives both branches the common base type. Without it the two sibling classes
        // have no shared type for the conditional and this does not compile.
        bloc = std::make_unique<GroupCallBloc>(
            repository, supported ? static_cast<GroupCallOperations&>(scripted) : unsupported, feed);
        // The listener reads the state from the holder itself, so it counts on the new state being
        // in place when the signal fires.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, bloc.get(),
                         [this] { states << typeName(bloc->state()); });
    }
    // Puts the holder into `Waiting` (create) or `InCall` (join) for call g1.
    void hold(bool inCall)
    {
        if (inCall)
            bloc->add(JoinCall{QStringLiteral("g1")});
        else
            bloc->add(CreateCall{{QStringLiteral("u1")}, std::nullopt});
        // Runs the event loop until the intent has been carried out, as its operation is a
        // coroutine.
        QTRY_COMPARE(typeName(bloc->state()), inCall ? QStringLiteral("InCall") : QStringLiteral("Waiting"));
        // Drops the changes made by the setup, such as Creating and Waiting, so that the test sees
        // only its own.
        states.clear();
    }
    // Points into the holder's current state, so the result is good only until the next state
    // change; the tests ask again after an emit. Null when no call is held.
    const GroupCall* call() const
    {
        if (const auto* w = std::get_if<Waiting>(&bloc->state()))
            return &w->call;
        if (const auto* c = std::get_if<InCall>(&bloc->state()))
            return &c->call;
        return nullptr;
    }
};

}  // namespace

class GroupCallBlocTest : public QObject {
    Q_OBJECT

private slots:
    // The only operations here are the unsupported ones: every intent fails.
    void failedIntentsEndInTheirFixedStates_data()
    {
        // Index into the events array of the test below; the two orders must stay in step.
        QTest::addColumn<int>("intent");
        // Starting from ErrorState makes a move to Idle visible, and lets the rows with no
        // expected states show that the state stays put.
        QTest::addColumn<bool>("fromError");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("error");
        // Creating is shown before the operation fails, hence two states; a failing join goes
        // straight to the error.
        QTest::newRow("create") << 0 << false << QStringList{"Creating", "ErrorState"} << GroupCallBloc::kCreateFailed;
        QTest::newRow("join") << 1 << false << QStringList{"ErrorState"} << GroupCallBloc::kJoinFailed;
        // Decline, leave and end bring the user to Idle even though the operation failed.
        QTest::newRow("decline") << 2 << true << QStringList{"Idle"} << QString();
        QTest::newRow("leave") << 3 << true << QStringList{"Idle"} << QString();
        QTest::newRow("end") << 4 << true << QStringList{"Idle"} << QString();
        QTest::newRow("invite more") << 5 << true << QStringList{} << QString();
        QTest::newRow("kick") << 6 << true << QStringList{} << QString();
        QTest::newRow("mute all") << 7 << true << QStringList{} << QString();
    }
    void failedIntentsEndInTheirFixedStates()
    {
        QFETCH(int, intent);
        QFETCH(bool, fromError);
        QFETCH(QStringList, states);
        QFETCH(QString, error);
        Rig rig(/*supported=*/false);
        if (fromError) {
            // With the unsupported operations a create fails, which is the short way into
            // ErrorState.
            rig.bloc->add(CreateCall{});
            QTRY_COMPARE(typeName(rig.bloc->state()), QStringLiteral("ErrorState"));
            rig.states.clear();
        }
        // The position is the "intent" number: 0 is create, 4 is end, 7 is mute all.
        const GroupCallEvent events[] = {CreateCall{},  JoinCall{"g1"},           DeclineCall{"g1"}, LeaveCall{"g1"},
                                         EndCall{"g1"}, InviteMore{"g1", {"u2"}}, Kick{"g1", "u2"},  MuteAll{"g1"}};
        rig.bloc->add(events[intent]);
        // Some rows expect no change at all, so there is no condition to wait for; this gives the
        // event loop a turn for a late change to show.
        QTest::qWait(1);
        QCOMPARE(rig.states, states);
        // Rows without a message may end in Idle, where std::get for ErrorState would throw.
        if (!error.isEmpty())
            QCOMPARE(std::get<ErrorState>(rig.bloc->state()).message, error);
    }

    void statusUpdatesReplaceTheHeldCallsInvitations()
    {
        Rig rig;
        rig.hold(false);
        // The first invitation carries a profile with a name. The second has no user object, so
        // its display name must fall back to the user id, u2.
        const QJsonObject payload = payloadOf(
            "{'groupCallId':'g1','invites':[{'id':'i1','groupCallId':'g1','userId':'u1','status':'JOINED',"
            "'invitedAt':'2026-03-01T10:00:00Z','joinedAt':'2026-03-01T10:01:00Z','user':{'id':'u1','profile':"
            "{'firstName':'Ann'}}},{'id':'i2','groupCallId':'g1','userId':'u2','status':'CALLING',"
            "'invitedAt':'2026-03-01T10:00:00Z'}]}");
        testing::LogCapture log;
        emit rig.feed.statusUpdated(payload);
        QCOMPARE(rig.call()->invites.size(), 2);
        QVERIFY(rig.call()->invites.at(0).status == GroupCallInviteStatus::Joined);
        QCOMPARE(rig.call()->invites.at(1).displayName, QStringLiteral("u2"));
        QVERIFY(log.contains(QStringLiteral("[GroupCallBloc] _onStatusUpdated id=g1 state=Waiting invitesCount=2")));

        // Another call's update leaves the held call alone.
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g9','invites':[]}"));
        QCOMPARE(rig.call()->invites.size(), 2);
    }

    void statusUpdateLogsInEveryStateAndIsDroppedDuringAJoin()
    {
        Rig rig;
        testing::LogCapture log;
        // The logged count is the length of the raw array, so three empty objects give 3, and a
        // missing list gives 0.
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g7','invites':[{},{},{}]}"));
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g7'}"));
        QCOMPARE(log.matching(QStringLiteral("_onStatusUpdated")),
                 QStringList({"zorva.groupcall [GroupCallBloc] _onStatusUpdated id=g7 state=Idle invitesCount=3",
                              "zorva.groupcall [GroupCallBloc] _onStatusUpdated id=g7 state=Idle invitesCount=0"}));
        QVERIFY(std::holds_alternative<Idle>(rig.bloc->state()));

        log.clear();
        // Has to be set before the intent is added, or the join would finish without a gap for the
        // update to fall into.
        rig.scripted.pendingJoin.emplace();
        rig.bloc->add(JoinCall{"g1"});
        // Sent right after add(), with no turn of the event loop between, so the holder must
        // already count the join as under way.
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g1','invites':[]}"));
        QCOMPARE(log.matching(QStringLiteral("_onStatusUpdated")),
                 QStringList{"zorva.groupcall [GroupCallBloc] _onStatusUpdated suppressed during JoinCall"});
        rig.scripted.pendingJoin->complete(heldCall());
        QTRY_VERIFY(std::holds_alternative<InCall>(rig.bloc->state()));
        QCOMPARE(rig.call()->invites.size(), 1);  // the dropped update was not queued
        log.clear();
        // Once the join is done updates are handled again, so the suppression has been lifted.
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g1','invites':[]}"));
        QVERIFY(log.contains(QStringLiteral("state=InCall invitesCount=0")));
    }

    void socketEventsActOnlyOnTheHeldCall_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<int>("event");  // 0 kicked, 1 ended, 2 mute request, 3 host changed
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("after");  // state after; "+" names what changed in the held call
        QTest::newRow("kicked from the call") << false << 0 << "{'groupCallId':'g1'}"
                                              << "Idle";
        QTest::newRow("kicked from another call") << true << 0 << "{'groupCallId':'g2'}"
                                                  << "InCall";
        QTest::newRow("call ended") << true << 1 << "{'groupCallId':'g1','reason':'host_left'}"
                                    << "Idle";
        // A number where the reason should be text fails the event, so the call goes on although
        // the id matches.
        QTest::newRow("ended with a bad reason") << true << 1 << "{'groupCallId':'g1','reason':5}"
                                                 << "InCall";
        // The mute payload names no call, and neither do the host payloads below: these two events
        // apply to whichever call is held. A mute request counts only in InCall.
        QTest::newRow("mute while waiting") << false << 2 << "{}"
                                            << "Waiting";
        QTest::newRow("mute in the call") << true << 2 << "{}"
                                          << "InCall+muted";
        // u1 is the invitee Ann from heldCall(), so the new host's name comes from the invitation.
        QTest::newRow("host is an invitee") << true << 3 << "{'newHostUserId':'u1'}"
                                            << "InCall+Ann";
        // u9 was not invited, so the id itself stands in for the name.
        QTest::newRow("host unknown") << false << 3 << "{'newHostUserId':'u9'}"
                                      << "Waiting+u9";
        QTest::newRow("host null") << true << 3 << "{'newHostUserId':null}"
                                   << "InCall";
        QTest::newRow("host not a text") << true << 3 << "{'newHostUserId':42}"
                                         << "InCall";
    }
    void socketEventsActOnlyOnTheHeldCall()
    {
        QFETCH(bool, inCall);
        QFETCH(int, event);
        QFETCH(QString, payload);
        QFETCH(QString, after);
        Rig rig;
        rig.hold(inCall);
        const QJsonObject p = payloadOf(payload);
        testing::LogCapture log;  // a payload of the wrong kind is logged, never thrown out
        switch (event) {
        case 0: emit rig.feed.kicked(p); break;
        case 1: emit rig.feed.ended(p); break;
        case 2: emit rig.feed.muteRequested(p); break;
        default: emit rig.feed.hostChanged(p);
        }
        // Builds the text compared with "after": a host change to u1 during a call gives "InCall",
        // then "+Ann".
        QString shown = typeName(rig.bloc->state());
        if (const auto* c = std::get_if<InCall>(&rig.bloc->state()); c && c->muteRequested)
            shown += QStringLiteral("+muted");
        // Tests the id but prints the name, so a row passes only if both were updated together.
        if (rig.call() && rig.call()->hostUserId != QLatin1String("h1"))
            shown += QLatin1Char('+') + rig.call()->hostDisplayName;
        QCOMPARE(shown, after);
    }

    void socketEventsChangeNothingOutsideAHeldCall()
    {
        Rig rig;
        emit rig.feed.kicked(payloadOf("{'groupCallId':'g1'}"));
        emit rig.feed.muteRequested({});
        emit rig.feed.hostChanged(payloadOf("{'newHostUserId':'u1'}"));
        emit rig.feed.ended(payloadOf("{'groupCallId':'g1'}"));
        // The list is of the wrong type as well, and with no call held that must not change the
        // state either.
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g1','invites':'many'}"));
        QVERIFY(rig.states.isEmpty());
        QVERIFY(std::holds_alternative<Idle>(rig.bloc->state()));
    }

    void closeEndsEverySubscription()
    {
        Rig rig;
        rig.hold(true);
        rig.bloc->close();
        // Capture starts after close(), so only the events below could write a line. An empty log
        // is strong proof here, because a status update would log in any state.
        testing::LogCapture log;
        emit rig.feed.statusUpdated(payloadOf("{'groupCallId':'g1','invites':[]}"));
        emit rig.feed.kicked(payloadOf("{'groupCallId':'g1'}"));
        emit rig.feed.muteRequested({});
        emit rig.feed.hostChanged(payloadOf("{'newHostUserId':'u1'}"));
        emit rig.feed.ended(payloadOf("{'groupCallId':'g1'}"));
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(std::get<InCall>(rig.bloc->state()).call, heldCall());
    }

    void textForms()
    {
        QCOMPARE(toString(GroupCallState{Idle{}}), QStringLiteral("GroupCallState.idle()"));
        QCOMPARE(toString(GroupCallState{Creating{}}), QStringLiteral("GroupCallState.creating()"));
        QCOMPARE(toString(GroupCallState{ErrorState{"x"}}), QStringLiteral("GroupCallState.error(message: x)"));
        QCOMPARE(toString(GroupCallEvent{Ended{payloadOf("{'groupCallId':'g1','reason':null}")}}),
                 QStringLiteral("GroupCallEvent.ended(payload: {groupCallId: g1, reason: null})"));
        // Equality covers the kind of event and its payload: the same payload under Kicked and
        // Ended compares unequal.
        QVERIFY(GroupCallEvent{Kicked{payloadOf("{'a':1}")}} == GroupCallEvent{Kicked{payloadOf("{'a':1}")}});
        QVERIFY(GroupCallEvent{Kicked{payloadOf("{'a':1}")}} != GroupCallEvent{Ended{payloadOf("{'a':1}")}});
    }
};

// No widgets are involved, so a core application is enough; the waits above need its event loop.
QTEST_GUILESS_MAIN(GroupCallBlocTest)
#include "group_call_bloc_test.moc"
