/*
 * Runs CallEvents against a table of payloads, one row per case. The data function fills the table
 * with two kinds of row: a payload with the signal and value it must produce, or a payload that
 * must produce nothing. Qt then calls the test function once per row, and the shared fixture plays
 * that row and reports what went wrong as text, empty for a pass.
 */
#include "app/core/testing/realtime_rig.h"
#include "app/features/calls/data/call_events.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The calls' events as they arrive over the dev server's socket: each well-formed payload is
// published once as its value, each malformed one is dropped with a log line.
class CallEventsTest : public QObject {
    Q_OBJECT

    using Fixture = EventSourceFixture<CallEvents>;
    Fixture fixture_;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt skip the rows, so a server that did not start shows up once
        // instead of failing each case.
        const QString failure = fixture_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { fixture_.stop(); }

    void eachEventIsPublishedDecodedOrDropped_data()
    {
        Fixture::addColumns();
        const auto row = &Fixture::row;
        const auto dropped = &Fixture::dropped;

        // "extra" has no field of its own, yet the expected value ends with the complete object,
        // so a key the client does not know must survive decoding.
        const QJsonObject invite{
            {"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Ann"}, {"e2eeKey", "k+/="}, {"extra", 1}};
        row("invite", "call_invite", invite, "callInvite",
            QVariant::fromValue(IncomingCall{"r1", QString("c1"), {}, QString("Ann"), {}, QString("k+/="), invite}));
        dropped("invite without a room", "call_invite", QJsonObject{{"conversationId", "c1"}});
        // The element is a valid invitation; the row is dropped because the payload itself is a
        // list and not an object.
        dropped("invite in a list", "call_invite", QJsonArray{invite});

        row("ended", "call_ended", QJsonObject{{"roomName", "r1"}}, "callEnded",
            QVariant::fromValue(CallRoomEvent{"r1"}));
        // A missing room name is accepted and gives an empty event, while one of the wrong type,
        // as in the next row, drops the payload.
        row("ended without a room", "call_ended", QJsonObject{}, "callEnded", QVariant::fromValue(CallRoomEvent{}));
        dropped("ended with a numeric room", "call_ended", QJsonObject{{"roomName", 5}});
        row("answered", "call_answered", QJsonObject{{"roomName", "r2"}}, "callAnswered",
            QVariant::fromValue(CallRoomEvent{"r2"}));

        // "twinName" is decoded into no separate field: it reaches listeners through the raw
        // object kept as the event's second member.
        const QJsonObject twin{{"roomName", "r1"}, {"twinName", "Max"}};
        row("twin offer", "call_ai_twin_offer", twin, "aiTwinOffer",
            QVariant::fromValue(AiTwinEvent{QString("r1"), twin}));
        row("twin left", "call_ai_twin_left", twin, "aiTwinLeft",
            QVariant::fromValue(AiTwinEvent{QString("r1"), twin}));
        dropped("twin offer that is text", "call_ai_twin_offer", QStringLiteral("r1"));

        row("group call started", "group_call_started", QJsonObject{{"conversationId", "g1"}, {"roomName", "gr"}},
            "groupCallStarted", QVariant::fromValue(GroupCallRoomStarted{"g1", "gr"}));
        dropped("group call started without a room", "group_call_started", QJsonObject{{"conversationId", "g1"}});

        // One event, two meanings: the end of a call taken part in names the call.
        const QJsonObject callEnd{{"groupCallId", "gc1"}, {"reason", "ended"}};
        row("a group call's end", "group_call_ended", callEnd, "gcEnded",
            QVariant::fromValue(GroupCallUpdate{QString("gc1"), {}, callEnd}));
        row("a group's call room closed", "group_call_ended", QJsonObject{{"conversationId", "g1"}}, "groupCallEnded",
            QVariant::fromValue(GroupCallRoomEnded{"g1"}));
        // Without "groupCallId" the payload is read as a closed room, and that reading needs the
        // "conversationId" which is absent here too.
        dropped("a closed room without a group", "group_call_ended", QJsonObject{});

        // One payload serves the four events below, which share a type, so these rows tell apart
        // the signals and not the decoding.
        const QJsonObject status{{"groupCallId", "gc1"}, {"participants", QJsonArray{"u1"}}};
        row("status", "group_call_status", status, "gcStatus",
            QVariant::fromValue(GroupCallUpdate{QString("gc1"), {}, status}));
        row("kicked", "group_call_kicked", status, "gcKicked",
            QVariant::fromValue(GroupCallUpdate{QString("gc1"), {}, status}));
        row("mute request", "group_call_mute_request", status, "gcMuteRequest",
            QVariant::fromValue(GroupCallUpdate{QString("gc1"), {}, status}));
        row("host changed", "group_call_host_changed", status, "gcHostChanged",
            QVariant::fromValue(GroupCallUpdate{QString("gc1"), {}, status}));
        dropped("status with a numeric call id", "group_call_status", QJsonObject{{"groupCallId", 1}});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        const QString fault = fixture_.faultOfRow();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// Sockets and queued signals need an event loop but no window system, so a core application is
// enough.
QTEST_GUILESS_MAIN(CallEventsTest)
#include "call_events_test.moc"
