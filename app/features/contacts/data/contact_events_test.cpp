/*
 * Checks ContactEvents by table: the _data function lists payloads to be published or dropped, and
 * the test body runs once for each row. The fixture, started once and shared by the rows, judges
 * the current row and answers with a fault text that is empty on success.
 */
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

    using Fixture = EventSourceFixture<ContactEvents>;
    Fixture fixture_;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a fixture that did not start is
        // reported once and not per row.
        const QString failure = fixture_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { fixture_.stop(); }

    void eachEventIsPublishedDecodedOrDropped_data()
    {
        // Qt Test needs the columns before the first row is added.
        Fixture::addColumns();
        const auto row = &Fixture::row;
        const auto dropped = &Fixture::dropped;

        // The expected value holds the whole payload as its third member, which is where
        // receiverId and senderName remain available.
        const QJsonObject request{{"id", "r1"}, {"senderId", "u2"}, {"receiverId", "u1"}, {"senderName", "Ann"}};
        row("request", "contact_request", request, "contactRequest",
            QVariant::fromValue(ContactRequestEvent{"r1", "u2", request}));
        dropped("request without an id", "contact_request", QJsonObject{{"senderId", "u2"}});
        dropped("request as text", "contact_request", QStringLiteral("r1"));

        const QJsonObject accepted{{"requestId", "r1"}, {"conversationId", "c9"}, {"senderId", "u1"}};
        row("accepted", "contact_request_accepted", accepted, "contactAccepted",
            QVariant::fromValue(ContactAcceptedEvent{"r1", QString("c9"), accepted}));
        // A missing conversationId is no fault: the event is still published, with an empty value
        // in its place.
        const QJsonObject noConversation{{"requestId", "r2"}};
        row("accepted without a conversation", "contact_request_accepted", noConversation, "contactAccepted",
            QVariant::fromValue(ContactAcceptedEvent{"r2", {}, noConversation}));
        // The number 2 is not converted to the text "2"; the event is dropped.
        dropped("accepted with a numeric request", "contact_request_accepted", QJsonObject{{"requestId", 2}});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        const QString fault = fixture_.faultOfRow();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(ContactEventsTest)
#include "contact_events_test.moc"
