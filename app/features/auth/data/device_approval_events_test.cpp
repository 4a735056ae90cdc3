/*
 * Drives the event source through a table of payloads and checks what comes out of each. One
 * fixture is started before the first row and stopped after the last, so the rows share its
 * connection. The data function fills the table, and the test function then runs once per row and
 * asks the fixture whether that row went wrong.
 */
#include "app/core/testing/realtime_rig.h"
#include "app/features/auth/data/device_approval_events.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// Device approval's events as they arrive over the dev server's socket: each well-formed payload is
// published once as its value, each malformed one is dropped with a log line.
class DeviceApprovalEventsTest : public QObject {
    Q_OBJECT

    using Fixture = EventSourceFixture<DeviceApprovalEvents>;
    Fixture fixture_;

private slots:
    void initTestCase()
    {
        // An empty string means the fixture started; otherwise the text becomes the failure
        // message and no row runs.
        const QString failure = fixture_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void cleanupTestCase() { fixture_.stop(); }

    void eachEventIsPublishedDecodedOrDropped_data()
    {
        // The columns must exist before a row is added, because Qt Test fills rows by column. A
        // published row names the event, the payload, the expected signal and the expected value;
        // a dropped row has no signal or value to give.
        Fixture::addColumns();
        const auto row = &Fixture::row;
        const auto dropped = &Fixture::dropped;
        const char* request = "device_approval_request";
        const char* settled = "device_approval_settled";

        row("request", request,
            QJsonObject{{"approvalId", "apr_1"},
                        {"userId", "u1"},
                        {"deviceInfo", "Zorva Desk"},
                        {"ip", "10.0.0.2"},
                        {"location", "Berlin"},
                        {"expiresIn", 600}},
            "requested",
            QVariant::fromValue(DeviceApprovalRequest{"apr_1", "u1", "Zorva Desk", "10.0.0.2", "Berlin", 600}));
        // A null deviceInfo and the absent ip and location all decode to empty strings, so
        // optional details never cost the request.
        row("request without details", request,
            QJsonObject{{"approvalId", "apr_2"}, {"userId", "u1"}, {"deviceInfo", QJsonValue()}, {"expiresIn", 30}},
            "requested", QVariant::fromValue(DeviceApprovalRequest{"apr_2", "u1", {}, {}, {}, 30}));
        // The window is clamped rather than refused: -5 seconds is published as 0.
        row("request with a negative window", request,
            QJsonObject{{"approvalId", "apr_3"}, {"userId", "u1"}, {"expiresIn", -5}}, "requested",
            QVariant::fromValue(DeviceApprovalRequest{"apr_3", "u1", {}, {}, {}, 0}));
        dropped("request without an id", request, QJsonObject{{"userId", "u1"}, {"expiresIn", 600}});
        // The other fields are valid, so only the empty id can cause the drop.
        dropped("request with an empty id", request,
                QJsonObject{{"approvalId", ""}, {"userId", "u1"}, {"expiresIn", 1}});
        dropped("request without an account", request, QJsonObject{{"approvalId", "apr_1"}, {"expiresIn", 600}});
        dropped("request with a numeric account", request,
                QJsonObject{{"approvalId", "apr_1"}, {"userId", 7}, {"expiresIn", 600}});
        // The text "600" is not converted to a number, so the required integer fails.
        dropped("request with a text window", request,
                QJsonObject{{"approvalId", "apr_1"}, {"userId", "u1"}, {"expiresIn", "600"}});
        dropped("request as text", request, QStringLiteral("apr_1"));

        row("settled", settled, QJsonObject{{"approvalId", "apr_1"}, {"userId", "u1"}, {"status", "rejected"}},
            "settled", QVariant::fromValue(DeviceApprovalSettled{"apr_1", "u1", "rejected"}));
        dropped("settled without a status", settled, QJsonObject{{"approvalId", "apr_1"}, {"userId", "u1"}});
        dropped("settled as a list", settled, QJsonArray{"apr_1"});
    }

    void eachEventIsPublishedDecodedOrDropped()
    {
        const QString fault = fixture_.faultOfRow();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

// Runs the tests under QCoreApplication, which gives an event loop without needing a display.
QTEST_GUILESS_MAIN(DeviceApprovalEventsTest)
#include "device_approval_events_test.moc"
