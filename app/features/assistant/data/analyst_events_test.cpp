#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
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

    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;
    std::unique_ptr<RealtimeRig> rig_;
    std::unique_ptr<AnalystEvents> events_;

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        me_ = server_.demo();
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, clock_);
        events_ = std::make_unique<AnalystEvents>(rig_->session);
        QVERIFY(rig_->connectAs(me_));
    }

    void cleanupTestCase()
    {
        events_.reset();
        rig_.reset();
    }

    void eachEventIsPublishedDecodedOrDropped_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char* name, const char* event, const QJsonValue& payload, const char* signal,
                            const QVariant& expected) {
            QTest::newRow(name) << QString::fromLatin1(event) << payload << QByteArray(signal) << expected;
        };
        const auto dropped = [](const char* name, const char* event, const QJsonValue& payload) {
            QTest::newRow(name) << QString::fromLatin1(event) << payload << QByteArray() << QVariant();
        };

        row("chunk", "analyst_chunk", QJsonObject{{"conversationId", "c1"}, {"text", "part"}}, "analystChunk",
            QVariant::fromValue(AnalystChunk{"c1", "part"}));
        dropped("chunk without text", "analyst_chunk", QJsonObject{{"conversationId", "c1"}});

        row("seam", "analyst_seam",
            QJsonObject{{"conversationId", "c1"},
                        {"messageId", "m1"},
                        {"steps", QJsonArray{QJsonObject{{"kind", "search"}, {"count", 2}}}},
                        {"durationMs", 1500.7}},
            "analystSeam", QVariant::fromValue(AnalystSeam{"c1", "m1", {SeamStep{"search", 2}}, 1500}));
        dropped("seam with a step that is text", "analyst_seam",
                QJsonObject{{"conversationId", "c1"}, {"messageId", "m1"}, {"steps", QJsonArray{"search"}}});

        const QJsonObject listen{{"roomName", "out-1"}, {"conversationId", "c1"}, {"phone", "+100"}};
        row("listen", "outbound_listen", listen, "outboundListen",
            QVariant::fromValue(OutboundListen{QString("out-1"), QString("c1"), listen}));
        dropped("listen with a numeric room", "outbound_listen", QJsonObject{{"roomName", 1}});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, payload);
        QFETCH(QByteArray, signal);
        QFETCH(QVariant, expected);
        const QString fault = rig_->faultOf(server_, me_.userId, event, payload, *events_, signal, expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(AnalystEventsTest)
#include "analyst_events_test.moc"
