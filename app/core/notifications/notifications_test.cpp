#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/desktop/freedesktop_notification_facility.h"
#include "app/core/notifications/notification_keys.h"
#include "app/core/notifications/notification_service.h"
#include "engine/testing/private_session_bus.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;

namespace {

// Records cancels; `refuse` makes every request fail like a platform without notifications.
class RecordingFacility final : public LocalNotificationFacility {
public:
    QList<int> cancelled;
    int initialized = 0;
    bool refuse = false;
    QCoro::Task<> initialize(const NotificationFacilitySettings&) override
    {
        ++initialized;
        co_return;
    }
    QCoro::Task<> show(int, const QString&, const QString&, const QString&, NotificationAlert) override { co_return; }
    QCoro::Task<bool> playsSounds() override { co_return false; }
    QCoro::Task<> cancel(int id) override
    {
        if (refuse)
            throw NotificationFacilityError(QStringLiteral("cancel is not available"));
        cancelled << id;
        co_return;
    }
};

// What a task failed with (the exception's text), or an empty text when it completed.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    auto run = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await t;
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    return QCoro::waitFor(run(std::move(task)));
}

// The desktop's notification service as a test sees it, served on a private session bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint replaces;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    uint nextId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        shown.append({replacesId, summary, body, actions, hints});
        return replacesId ? replacesId : ++nextId;
    }
    void CloseNotification(uint id) { closed << id; }
};

}  // namespace

Q_DECLARE_METATYPE(zorva::ConversationUnread)

class NotificationsTest : public QObject {
    Q_OBJECT

    zorva::testing::PrivateSessionBus bus_;
    QString address_;

    // A private bus, so nothing reaches the developer's desktop; null connection where none starts.
    QDBusConnection connect(const QString& name)
    {
        return address_.isEmpty() ? QDBusConnection(name) : QDBusConnection::connectToBus(address_, name);
    }

private slots:
    void initTestCase() { address_ = bus_.start(); }

    void cleanupTestCase() { bus_.stop(); }

    void conversationKeysFollowSha1_data()
    {
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<QString>("key");
        // Published SHA-1 test vectors.
        QTest::newRow("abc") << "abc"
                             << "conv-a9993e364706816a";
        QTest::newRow("empty") << ""
                               << "conv-da39a3ee5e6b4b0d";
        QTest::newRow("448 bits") << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
                                  << "conv-84983e441c3bd26e";
    }

    void conversationKeysFollowSha1()
    {
        QFETCH(QString, conversationId);
        QFETCH(QString, key);
        QCOMPARE(conversationNotificationKey(conversationId), key);
        QCOMPARE(conversationNotificationId(conversationId), stableNotificationHash(key));
        QVERIFY(conversationNotificationId(conversationId) >= 0);
    }

    void samePayloadSameId()
    {
        QCOMPARE(desktopNotificationId("chat:c1"), desktopNotificationId(QStringLiteral("chat:") + "c1"));
        QVERIFY(desktopNotificationId("chat:c1") != desktopNotificationId("chat:c2"));
        QVERIFY(desktopNotificationId("call:") >= 0);
    }

    void reconcileCancelsReadConversationsAndSums_data()
    {
        QTest::addColumn<QList<ConversationUnread>>("states");
        QTest::addColumn<QStringList>("cancelled");
        QTest::addColumn<int>("badge");
        QTest::newRow("all unread") << QList<ConversationUnread>{{"a", 2}, {"b", 5}} << QStringList{} << 7;
        QTest::newRow("empty") << QList<ConversationUnread>{} << QStringList{} << 0;
        QTest::newRow("some read") << QList<ConversationUnread>{{"a", 0}, {"b", 3}, {"c", 0}} << QStringList{"a", "c"}
                                   << 3;
    }

    void reconcileCancelsReadConversationsAndSums()
    {
        QFETCH(QList<ConversationUnread>, states);
        QFETCH(QStringList, cancelled);
        QFETCH(int, badge);
        RecordingFacility facility;
        NotificationService service(facility,
                                    [states]() -> QCoro::Task<QList<ConversationUnread>> { co_return states; });
        QList<int> badges;
        QObject::connect(&service, &NotificationService::badgeChanged, [&](int total) { badges << total; });
        QCoro::waitFor(service.reconcile());
        QList<int> expected;
        for (const QString& id : cancelled)
            expected << conversationNotificationId(id);
        QCOMPARE(facility.cancelled, expected);
        QCOMPARE(badges, QList<int>{badge});
    }

    void reconcileFailureCancelsNothing()
    {
        RecordingFacility facility;
        NotificationService service(facility, []() -> QCoro::Task<QList<ConversationUnread>> {
            throw std::runtime_error("offline");
            co_return {};
        });
        QTest::ignoreMessage(QtDebugMsg, "NotificationService.reconcile failed: offline");
        QCoro::waitFor(service.reconcile());
        QVERIFY(facility.cancelled.isEmpty());
    }

    void refusedCancelIsLoggedPerConversationAndThePassGoesOn()
    {
        RecordingFacility facility;
        facility.refuse = true;
        NotificationService service(facility, []() -> QCoro::Task<QList<ConversationUnread>> {
            co_return QList<ConversationUnread>{{"a", 0}, {"b", 1}, {"c", 0}};
        });
        int badge = -1;
        QObject::connect(&service, &NotificationService::badgeChanged, [&](int total) { badge = total; });
        QTest::ignoreMessage(QtDebugMsg, "cancelForConversation: cancel failed for a: cancel is not available");
        QTest::ignoreMessage(QtDebugMsg, "cancelForConversation: cancel failed for c: cancel is not available");
        QCoro::waitFor(service.reconcile());
        QCOMPARE(badge, 1);
    }

    void callEventsReachOnlyPresentListeners()
    {
        RecordingFacility facility;
        NotificationService service(facility, {});
        service.addCallEvent(CallKitEvent{"actionCallEnded", {}});
        QList<std::optional<CallKitEvent>> seen;
        QObject::connect(&service, &NotificationService::callEvent, [&](const auto& e) { seen << e; });
        service.addCallEvent(CallKitEvent{"actionCallTimeout", {}});
        service.addCallEvent(std::nullopt);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0]->kind, QStringLiteral("actionCallTimeout"));
        QVERIFY(!seen[1]);
    }

    void backgroundPushHandlerFailsWithoutPushOptions()
    {
        // Caught inside a coroutine: QCoro's waitFor does not return from a task that threw.
        const auto failure = []() -> QCoro::Task<QString> {
            QJsonObject message;
            message.insert("data", "x");
            try {
                co_await NotificationService::firebaseMessagingBackgroundHandler(message);
            } catch (const std::exception& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(failure()),
                 QStringLiteral("DefaultFirebaseOptions are not supported for this platform."));
    }

    void secondInitializeKeepsTheFirstTapHandler()
    {
        RecordingFacility facility;
        DesktopNotificationsService service(facility);
        QStringList taps;
        QCoro::waitFor(service.initialize([&](const QString& p) { taps << "first:" + p; }));
        QCoro::waitFor(service.initialize([&](const QString& p) { taps << "second:" + p; }));
        QCOMPARE(facility.initialized, 1);
        emit facility.tapped("chat:c1");
        QCOMPARE(taps, QStringList{"first:chat:c1"});
    }

    void showsPlainTextThroughTheSessionBusAndRoutesClicks()
    {
        if (address_.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QDBusConnection server = connect("server");
        FakeNotificationServer notifications;
        QVERIFY(server.registerObject(FreedesktopNotificationFacility::kPath, &notifications,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(FreedesktopNotificationFacility::kService));

        FreedesktopNotificationFacility facility(connect("client"));
        DesktopNotificationsService service(facility);
        QCoro::waitFor(service.showMessage("ignored", "before initialisation", "chat:c0"));
        QStringList taps;
        QCoro::waitFor(service.initialize([&](const QString& payload) { taps << payload; }));

        const QString token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJlX2hlcmU";
        QCoro::waitFor(service.showMessage("<b>Ann</b>", "1 < 2 & token " + token, "chat:c1"));
        QCoro::waitFor(service.showMessage("Ann", "again", "chat:c1"));
        QCOMPARE(notifications.shown.size(), 2);
        const auto& first = notifications.shown[0];
        QCOMPARE(first.summary, QStringLiteral("<b>Ann</b>"));
        QVERIFY(first.body.startsWith("1 &lt; 2 &amp; token "));
        QVERIFY(!first.body.contains(token));
        QCOMPARE(first.actions, (QStringList{"default", "Open Zorva ID"}));
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(notifications.shown[1].replaces, 42u);  // the same payload replaces its notification

        QDBusMessage click = QDBusMessage::createSignal(FreedesktopNotificationFacility::kPath,
                                                        FreedesktopNotificationFacility::kInterface, "ActionInvoked");
        click << 42u << QStringLiteral("default");
        QVERIFY(server.send(click));
        QTRY_COMPARE(taps, QStringList{"chat:c1"});

        QCoro::waitFor(facility.cancel(desktopNotificationId("chat:c1")));
        QTRY_COMPARE(notifications.closed, QList<uint>{42u});
        server.unregisterService(FreedesktopNotificationFacility::kService);
    }

    // A call's notification asks the desktop for its incoming-call sound, in the standard call
    // category and as critical; a message's asks for none of that.
    void callNotificationAsksForTheDesktopsIncomingCallSound()
    {
        if (address_.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QDBusConnection server = connect("server-call");
        FakeNotificationServer notifications;
        QVERIFY(server.registerObject(FreedesktopNotificationFacility::kPath, &notifications,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(FreedesktopNotificationFacility::kService));
        FreedesktopNotificationFacility facility(connect("client-call"));
        DesktopNotificationsService service(facility);
        QCoro::waitFor(service.initialize([](const QString&) {}));

        QCoro::waitFor(service.showMessage("Ann", "hi", "chat:c1"));
        QCoro::waitFor(service.showCallInvite("Ann", QString(), "call:r1"));
        QCOMPARE(notifications.shown.size(), 2);
        QCOMPARE(notifications.shown[0].hints, QVariantMap());
        const QVariantMap call = notifications.shown[1].hints;
        QCOMPARE(call.value("sound-name").toString(), QStringLiteral("phone-incoming-call"));
        QCOMPARE(call.value("category").toString(), QStringLiteral("call.incoming"));
        QCOMPARE(call.value("urgency").metaType().id(), int(QMetaType::UChar));  // the protocol's byte
        QCOMPARE(call.value("urgency").toInt(), 2);
        QCOMPARE(notifications.shown[1].summary, QStringLiteral("Ann"));
        QCOMPARE(notifications.shown[1].actions, (QStringList{"default", "Open Zorva ID"}));
        server.unregisterService(FreedesktopNotificationFacility::kService);
    }

    // The app rings itself exactly where the call's notification would stay silent.
    void callNotificationRingsOnlyWhereTheServicePlaysSounds_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("rings");
        QTest::newRow("a service that plays sounds") << true << QStringList{"body", "actions", "sound"} << true;
        QTest::newRow("a service without sounds") << true << QStringList{"body", "body-markup", "actions"} << false;
        QTest::newRow("no notification service") << false << QStringList() << false;
    }
    void callNotificationRingsOnlyWhereTheServicePlaysSounds()
    {
        QFETCH(bool, service);
        QFETCH(QStringList, capabilities);
        QFETCH(bool, rings);
        if (address_.isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        QDBusConnection server = connect("server-" + tag);
        FakeNotificationServer notifications;
        notifications.capabilities = capabilities;
        if (service) {
            QVERIFY(server.registerObject(FreedesktopNotificationFacility::kPath, &notifications,
                                          QDBusConnection::ExportAllSlots));
            QVERIFY(server.registerService(FreedesktopNotificationFacility::kService));
        }
        FreedesktopNotificationFacility facility(connect("client-" + tag));
        DesktopNotificationsService desktop(facility);
        QVERIFY(!QCoro::waitFor(desktop.callNotificationRings()));  // nothing is shown before initialisation
        QCoro::waitFor(desktop.initialize([](const QString&) {}));
        QCOMPARE(QCoro::waitFor(desktop.callNotificationRings()), rings);
        if (service)
            server.unregisterService(FreedesktopNotificationFacility::kService);
    }

    void withoutNotificationServiceEveryShowAndCancelFails()
    {
        QDBusConnection bus = address_.isEmpty() ? QDBusConnection("none") : connect("lonely");
        FreedesktopNotificationFacility facility(bus);
        DesktopNotificationsService service(facility);
        QCoro::waitFor(service.initialize([](const QString&) {}));
        QVERIFY(service.isInitialized());
        const QString expected = address_.isEmpty() ? "no session bus: desktop notifications are unavailable"
                                                    : "no notification service on the session bus";
        QCOMPARE(failureOf(service.showMessage("t", "b", "call:")), expected);
        QCOMPARE(failureOf(facility.cancel(1)), expected);
    }
};

QTEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
