#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/realtime_rig.h"
#include "app/features/contacts/data/contact_events.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The contacts' events as they arrive over the dev server's socket: each well-formed payload is
// published once as its value, each malformed one is dropped with a log line.
class ContactEventsTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;
    std::unique_ptr<RealtimeRig> rig_;
    std::unique_ptr<ContactEvents> events_;

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        me_ = server_.demo();
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, clock_);
        events_ = std::make_unique<ContactEvents>(rig_->session);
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

        const QJsonObject request{{"id", "r1"}, {"senderId", "u2"}, {"receiverId", "u1"}, {"senderName", "Ann"}};
        row("request", "contact_request", request, "contactRequest",
            QVariant::fromValue(ContactRequestEvent{"r1", "u2", request}));
        dropped("request without an id", "contact_request", QJsonObject{{"senderId", "u2"}});
        dropped("request as text", "contact_request", QStringLiteral("r1"));

        const QJsonObject accepted{{"requestId", "r1"}, {"conversationId", "c9"}, {"senderId", "u1"}};
        row("accepted", "contact_request_accepted", accepted, "contactAccepted",
            QVariant::fromValue(ContactAcceptedEvent{"r1", QString("c9"), accepted}));
        const QJsonObject noConversation{{"requestId", "r2"}};
        row("accepted without a conversation", "contact_request_accepted", noConversation, "contactAccepted",
            QVariant::fromValue(ContactAcceptedEvent{"r2", {}, noConversation}));
        dropped("accepted with a numeric request", "contact_request_accepted", QJsonObject{{"requestId", 2}});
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

QTEST_GUILESS_MAIN(ContactEventsTest)
#include "contact_events_test.moc"
