/*
 * Runs AnalystEvents against the shared realtime fixture, started once before the first row and
 * stopped after the last. One table-driven test covers every case: a row() entry gives the payload
 * with the signal and value expected from it, a dropped() entry just the payload that must not
 * come through.
 */
#include "app/core/testing/realtime_rig.h"
#include "app/features/assistant/data/analyst_events.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The assistant's events as they arrive over the dev server's socket: each well-formed payload is
// published once as its value, each malformed one is dropped with a log line.
class AnalystEventsTest : public QObject {
    Q_OBJECT

    using Fixture = EventSourceFixture<AnalystEvents>;
    Fixture fixture_;

private slots:
    void initTestCase()
    {
        // start() answers with the reason it failed, empty on success; a failure here makes Qt
        // Test skip the rows.
        const QString failure = fixture_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { fixture_.stop(); }

    void eachEventIsPublishedDecodedOrDropped_data()
    {
        Fixture::addColumns();
        const auto row = &Fixture::row;
        const auto dropped = &Fixture::dropped;

        row("chunk", "analyst_chunk", QJsonObject{{"conversationId", "c1"}, {"text", "part"}}, "analystChunk",
            QVariant::fromValue(AnalystChunk{"c1", "part"}));
        dropped("chunk without text", "analyst_chunk", QJsonObject{{"conversationId", "c1"}});

        // The duration goes in as 1500.7 and must come out as 1500: the fraction is cut off, not
        // rounded up to 1501.
        row("seam", "analyst_seam",
            QJsonObject{{"conversationId", "c1"},
                        {"messageId", "m1"},
                        {"steps", QJsonArray{QJsonObject{{"kind", "search"}, {"count", 2}}}},
                        {"durationMs", 1500.7}},
            "analystSeam", QVariant::fromValue(AnalystSeam{"c1", "m1", {SeamStep{"search", 2}}, 1500}));
        dropped("seam with a step that is text", "analyst_seam",
                QJsonObject{{"conversationId", "c1"}, {"messageId", "m1"}, {"steps", QJsonArray{"search"}}});

        // The same object is both sent and expected inside the value, so decoding must keep the
        // whole payload, "phone" included.
        const QJsonObject listen{{"roomName", "out-1"}, {"conversationId", "c1"}, {"phone", "+100"}};
        row("listen", "outbound_listen", listen, "outboundListen",
            QVariant::fromValue(OutboundListen{QString("out-1"), QString("c1"), listen}));
        dropped("listen with a numeric room", "outbound_listen", QJsonObject{{"roomName", 1}});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        const QString fault = fixture_.faultOfRow();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(AnalystEventsTest)
#include "analyst_events_test.moc"
