/*
 * Checks how notifications captured on the native side are decoded, kept in the store's ring,
 * queried, answered and turned into text. Scripted channels play the native side: a test puts
 * answers under method names or emits event(), and the platform object between the channels and
 * the services does the decoding. Coroutines are run to their end with QCoro::waitFor, and
 * failures are compared by the text of their exception. Expected local times hold only because
 * main() sets the time zone to UTC first.
 */
#include "app/core/platform/channels/app_channel.h"
#include "app/core/utils/json_reader.h"
#include "app/features/notifications/notification_store.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace zorva;

namespace {

// Answers each method with what the test put under its name, and records the calls.
class ScriptedMethodChannel final : public MethodChannel {
public:
    // A method with no entry is answered with an invalid QVariant, which is how the tests play a
    // native side that returns nothing.
    QVariantMap answers;
    // Optional and owned by the test; the list has to outlive every call made through the channel.
    QList<std::pair<QString, QVariant>>* calls = nullptr;
    QString name() const override { return QString::fromLatin1(MethodChannelNotificationPlatform::kMethodChannel); }
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments) override
    {
        if (calls)
            calls->append({method, arguments});
        co_return answers.value(method);
    }
};

class ScriptedEventChannel final : public EventChannel {
    Q_OBJECT
public:
    // Counts subscriptions, so a test can tell that the store subscribes exactly once.
    int listens = 0;
    QString name() const override { return QString::fromLatin1(MethodChannelNotificationPlatform::kEventChannel); }
    void listen() override { ++listens; }
};

// A complete, valid record except for the optional conversationTitle; tests change single keys of
// it. The default time is 2024-05-01 09:30 UTC, which the expected texts below repeat.
QVariantMap record(const QString& key, qint64 postMs = 1714555800000)
{
    return {{"packageName", "org.example.chat"},
            {"key", key},
            {"postTimeMs", postMs},
            {"title", "Ann"},
            {"body", "Hi"},
            {"canReply", true}};
}

// What a task failed with (the exception's text), or an empty text when it completed.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    // The inner coroutine takes the task by value, so its own frame keeps the task alive while it
    // is awaited. It captures nothing, so the lambda itself need not live on.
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

// The plain pointers let a test script the channels after the platform has taken ownership of
// them. They stay valid as long as the rig lives, and they must be declared before platform, which
// is built from them. A store made from the rig has to be declared after it.
struct Rig {
    ScriptedMethodChannel* methods = new ScriptedMethodChannel;
    ScriptedEventChannel* events = new ScriptedEventChannel;
    MethodChannelNotificationPlatform platform{std::unique_ptr<MethodChannel>(methods),
                                               std::unique_ptr<EventChannel>(events)};
};

}  // namespace

class CapturedNotificationsTest : public QObject {
    Q_OBJECT
private slots:
    void readsRecordsWithDefaults()
    {
        // No key is required: the time falls back to 0, the texts to empty, the flag to false and
        // the conversation to none.
        const CapturedNotification empty = CapturedNotification::fromMap({});
        QCOMPARE(empty.postedAt.toMSecsSinceEpoch(), 0);
        QVERIFY(!empty.canReply && !empty.conversationTitle && empty.title.isEmpty());
        QVariantMap m = record("k1");
        // Numbers may arrive as doubles; the fraction is cut off and not rounded, so .9 does not
        // move the time to the next millisecond.
        m["postTimeMs"] = 1714555800000.9;
        m["conversationTitle"] = "Family";
        const CapturedNotification n = CapturedNotification::fromMap(m);
        QCOMPARE(n.postedAt.toMSecsSinceEpoch(), 1714555800000);
        QCOMPARE(n.conversationTitle, std::optional<QString>("Family"));
        QCOMPARE(n, CapturedNotification::fromMap(m));
        // Equal values must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(n), qHash(CapturedNotification::fromMap(m)));
    }

    void rejectsValuesOfAnotherKind_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number as title") << "title" << QVariant(5);
        QTest::newRow("text as time") << "postTimeMs" << QVariant("yesterday");
        // The kind is right here but the value is too large for a time, and that is refused as
        // well.
        QTest::newRow("time out of range") << "postTimeMs" << QVariant(9e15);
        QTest::newRow("text as canReply") << "canReply" << QVariant("yes");
        // An optional key may be missing, but when it is there it must be a text.
        QTest::newRow("list as conversation") << "conversationTitle" << QVariant(QVariantList{});
    }

    void rejectsValuesOfAnotherKind()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Starting from a valid record leaves the replaced key as the only possible cause of the
        // exception.
        QVariantMap m = record("k");
        m[key] = value;
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, CapturedNotification::fromMap(m));
    }

    void writesTextJsonAndToolForms()
    {
        QVariantMap m = record("k1");
        const CapturedNotification n = CapturedNotification::fromMap(m);
        // This form shows local time without a zone and spells out a missing conversation as null.
        QCOMPARE(n.toString(),
                 QStringLiteral("CapturedNotification(packageName: org.example.chat, key: k1, postedAt: "
                                "2024-05-01 09:30:00.000, title: Ann, body: Hi, conversationTitle: null, "
                                "canReply: true)"));
        // QJsonObject sorts its keys, so the alphabetical order here is no choice of toJson(). The
        // time carries no zone mark.
        QCOMPARE(QJsonDocument(n.toJson()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"body":"Hi","canReply":true,"conversationTitle":null,"key":"k1",)"
                            R"("packageName":"org.example.chat","postedAt":"2024-05-01T09:30:00.000","title":"Ann"})"));
        // The tool form differs on purpose in the test's expectations: own key order, "app" for
        // the package name, the time in UTC with a Z, and no entry at all for a missing
        // conversation.
        QCOMPARE(n.toToolJson().toJson(),
                 QByteArray(R"({"key":"k1","app":"org.example.chat","title":"Ann","body":"Hi",)"
                            R"("posted_at":"2024-05-01T09:30:00.000Z","can_reply":true})"));
        m["conversationTitle"] = "Family";
        // When there is a conversation, it stands between the body and the time.
        QVERIFY(CapturedNotification::fromMap(m).toToolJson().toJson().contains(
            R"("body":"Hi","conversation":"Family","posted_at")"));
    }

    void filterForms()
    {
        const NotificationFilter all{std::nullopt, std::nullopt, 120, 20};
        QCOMPARE(all.toString(),
                 QStringLiteral("NotificationFilter(app: null, sender: null, sinceMinutes: 120, limit: 20)"));
        // Unset fields are left out of the arguments instead of being sent as null, while
        // toString() above still names them.
        QCOMPARE(all.toMethodArgs(), (QVariantMap{{"sinceMinutes", 120}, {"limit", 20}}));
        const NotificationFilter one{QString("org.example"), QString("Ann"), 5, 1};
        QCOMPARE(one.toMethodArgs(),
                 (QVariantMap{{"app", "org.example"}, {"sender", "Ann"}, {"sinceMinutes", 5}, {"limit", 1}}));
        QVERIFY(one != all);
        QCOMPARE(qHash(one), qHash(NotificationFilter{QString("org.example"), QString("Ann"), 5, 1}));
    }

    void getRecentSkipsNonMapsAndNullIsEmpty()
    {
        Rig rig;
        QList<std::pair<QString, QVariant>> calls;
        rig.methods->calls = &calls;
        // No answer from the native side reads as an empty list, not as a failure.
        QVERIFY(QCoro::waitFor(rig.platform.getRecent({})).isEmpty());
        // The 7 is no map and is skipped without spoiling the record beside it, so one entry
        // remains.
        rig.methods->answers["getRecent"] = QVariantList{record("k1"), 7};
        const QList<CapturedNotification> got = QCoro::waitFor(rig.platform.getRecent({QString("a"), {}, 10, 3}));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].key, QStringLiteral("k1"));
        // The filter's fields travel as the arguments of the call.
        QCOMPARE(calls.last().second.toMap().value("app"), QVariant("a"));
        // A map with a wrong field is treated more strictly than an entry that is no map: it fails
        // the whole call.
        rig.methods->answers["getRecent"] = QVariantList{QVariantMap{{"title", 3}}};
        QCOMPARE(failureOf(rig.platform.getRecent({})),
                 QStringLiteral("CapturedNotification: \"title\" is not a text"));
    }

    void ringKeepsTheFiftyNewest()
    {
        Rig rig;
        NotificationStore store(rig.platform);
        // The constructor subscribes by itself; no separate start call is needed before events
        // arrive.
        QCOMPARE(rig.events->listens, 1);
        for (int i = 1; i <= 51; ++i)
            emit rig.events->event(record(QString("k%1").arg(i)));
        emit rig.events->event(QStringLiteral("not a map"));
        // Of k1 to k51 the oldest is dropped, which leaves k2 at the front and k51 at the back.
        // The text sent last is no map and takes no place.
        QCOMPARE(store.ring().size(), std::size_t(50));
        QCOMPARE(store.ring().front().key, QStringLiteral("k2"));
        QCOMPARE(store.ring().back().key, QStringLiteral("k51"));
        emit rig.events->event(record("k51"));  // no de-duplication
        // The same key twice in a row fills positions 48 and 49, pushing out k2.
        QCOMPARE(store.ring().back().key, store.ring()[48].key);
        // Has to be set before the event is sent; the test also fails when the message never
        // comes. A record that cannot be decoded is logged, and the ring goes on unchanged.
        QTest::ignoreMessage(QtDebugMsg,
                             "NotificationStore: stream error: CapturedNotification: \"title\" is not a text");
        emit rig.events->event(QVariantMap{{"title", 1}});
        QCOMPARE(store.ring().size(), std::size_t(50));
    }

    void replyOnKeyForwardsAndReportsFailures_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("failure");  // empty: success
        QTest::newRow("ok") << QVariant(QVariantMap{{"ok", true}}) << "";
        // An answer that is not ok but gives no reason gets the code unknown_error, so the failure
        // text is never left without one.
        QTest::newRow("not ok without error")
            << QVariant(QVariantMap{{"ok", false}}) << "NotificationReplyException: unknown_error";
        // The native message, when there is one, follows the error code in parentheses.
        QTest::newRow("native error with message")
            << QVariant(QVariantMap{{"ok", false}, {"error", "no_reply_action"}, {"message", "gone"}})
            << "NotificationReplyException: no_reply_action (gone)";
        QTest::newRow("no answer") << QVariant() << "NotificationReplyException: null_response";
        // Only a real boolean counts as success; the text "true" is reported like a refusal
        // without a reason.
        QTest::newRow("ok as text") << QVariant(QVariantMap{{"ok", "true"}})
                                    << "NotificationReplyException: unknown_error";
    }

    void replyOnKeyForwardsAndReportsFailures()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, failure);
        Rig rig;
        rig.methods->answers["reply"] = answer;
        QList<std::pair<QString, QVariant>> calls;
        rig.methods->calls = &calls;
        NotificationStore store(rig.platform);
        // The store has seen no events, so k9 is unknown to it. That is only logged: the native
        // side may still know a notification that the ring has dropped or never held.
        QTest::ignoreMessage(QtDebugMsg,
                             "NotificationStore.replyOnKey: key \"k9\" not in local cache (0 entries) — "
                             "forwarding to native anyway.");
        QCOMPARE(failureOf(store.replyOnKey("k9", "On my way")), failure);
        // One call per reply, also when it fails, so a message is not sent twice by a retry.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].second.toMap(), (QVariantMap{{"key", "k9"}, {"text", "On my way"}}));
    }

    void withoutNativeSideEveryCallFailsAndTheStreamStaysSilent()
    {
        MethodChannelNotificationPlatform platform(
            std::make_unique<UnimplementedMethodChannel>(MethodChannelNotificationPlatform::kMethodChannel),
            std::make_unique<UnimplementedEventChannel>(MethodChannelNotificationPlatform::kEventChannel));
        // Expected before the store exists, because its constructor subscribes. The missing stream
        // gives a warning there and no exception, so the store can still be built.
        QTest::ignoreMessage(QtWarningMsg,
                             "MissingPluginException(No implementation found for method listen on "
                             "channel zorva_id/notifications/stream)");
        NotificationStore store(platform);
        NotificationPermissionService permission(platform);
        QSignalSpy published(&permission, &NotificationPermissionService::grantChanged);
        QVERIFY(
            failureOf(permission.isGranted())
                .startsWith("MissingPluginException(No implementation found for method isNotificationAccessGranted"));
        QVERIFY(failureOf(store.recent({}))
                    .startsWith("MissingPluginException(No implementation found for method getRecent"));
        // The note about the unknown key comes first, then the call fails, so both have to be
        // expected.
        QTest::ignoreMessage(QtDebugMsg,
                             "NotificationStore.replyOnKey: key \"k\" not in local cache (0 entries) — "
                             "forwarding to native anyway.");
        QCOMPARE(failureOf(store.replyOnKey("k", "t")),
                 QStringLiteral("MissingPluginException(No implementation found for method reply on channel "
                                "zorva_id/notifications/cmd)"));
        // The failed query must not be published as a grant of false.
        QCOMPARE(published.size(), 0);
        QVERIFY(store.ring().empty());
    }

    void permissionPublishesOnChangeOnly()
    {
        Rig rig;
        NotificationPermissionService permission(rig.platform);
        QList<bool> published;
        // Collects each published value in order, so a repeated value would show up as an extra
        // entry.
        connect(&permission, &NotificationPermissionService::grantChanged, this, [&](bool g) { published << g; });
        QCOMPARE(QCoro::waitFor(permission.isGranted()), false);  // no answer counts as no
        // The same result as before, so nothing new is published; the repeated call after the
        // change to true checks the other direction.
        QCoro::waitFor(permission.isGranted());
        rig.methods->answers["isNotificationAccessGranted"] = true;
        QCOMPARE(QCoro::waitFor(permission.isGranted()), true);
        QCoro::waitFor(permission.isGranted());
        // Four queries gave false, false, true, true, and only the first result and the change
        // were published.
        QCOMPARE(published, (QList<bool>{false, true}));
    }
};

// Local times in the expected texts are those of UTC.
int main(int argc, char** argv)
{
    // Set before the application object and before any time is converted, which is why this file
    // has its own main instead of a Qt Test macro. No widgets are used, so a QCoreApplication is
    // enough.
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    CapturedNotificationsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "captured_notifications_test.moc"
