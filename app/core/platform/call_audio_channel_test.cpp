/*
 * Checks the call audio channel from both ends, with scripted fakes standing in for the native
 * side and with the desktop variant that has none. Coroutines are run to completion by blocking on
 * them, and failures are turned into texts so that they can be compared like values. Table-driven
 * tests cover the outgoing methods and the route events; the others cover the shape of answers,
 * the silent desktop route channel and the replacement of the native handler.
 */
#include "app/core/platform/call_audio_channel.h"
#include "app/core/testing/fake_app_channels.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace zorva;
using zorva::testing::FakeEventChannel;
using zorva::testing::FakeMethodChannel;

namespace {

// What a call failed with, or an empty text when it completed.
QString failureOf(QCoro::Task<> task)
{
    // The lambda captures nothing and takes the task as a parameter, so the coroutine frame owns
    // all it needs after a suspension.
    auto run = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            // The text is copied out while the exception is still alive.
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    // Blocks the test until the task is done, running an event loop if it has to wait.
    return QCoro::waitFor(run(std::move(task)));
}

using Call = std::function<QCoro::Task<>(CallAudioChannel&)>;

// Drops a query's value so that it fits the Call signature. An exception still passes through,
// which is what the failure test needs.
template <typename T> QCoro::Task<> discard(QCoro::Task<T> task) { co_await std::move(task); }

// A channel over fakes the test scripts.
struct Rig {
    // These two pointers own nothing: the fakes belong to the channel below and are valid only as
    // long as it lives.
    FakeMethodChannel* methods = nullptr;
    FakeEventChannel* routes = nullptr;
    std::unique_ptr<CallAudioChannel> channel;

    Rig()
    {
        auto m = std::make_unique<FakeMethodChannel>(CallAudioChannel::kMethodChannel);
        auto r = std::make_unique<FakeEventChannel>(CallAudioChannel::kRouteChannel);
        // Taken before the moves below, which leave m and r empty.
        methods = m.get();
        routes = r.get();
        channel = std::make_unique<CallAudioChannel>(std::move(m), std::move(r));
    }
};

}  // namespace

// Lets the test table store a Call in a column and QFETCH read it back. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Call)

class CallAudioChannelTest : public QObject {
    Q_OBJECT

private slots:
    // One row for each outgoing method, pairing the name expected on the channel with the call
    // that should send it. A new wrapper needs its own row here to be covered.
    void everyMethodFailsAsNotImplementedOnTheDesktop_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Call>("call");
        QTest::newRow("requestAudioFocus")
            << "requestAudioFocus" << Call([](auto& c) { return c.requestAudioFocus(); });
        QTest::newRow("abandonAudioFocus")
            << "abandonAudioFocus" << Call([](auto& c) { return c.abandonAudioFocus(); });
        QTest::newRow("deactivateAudioSession")
            << "deactivateAudioSession" << Call([](auto& c) { return c.deactivateAudioSession(); });
        QTest::newRow("setAudioOutput") << "setAudioOutput"
                                        << Call([](auto& c) { return c.setAudioOutput(QStringLiteral("earpiece")); });
        // The two queries return values, so they go through discard to match the column's type.
        QTest::newRow("getCurrentAudioRoute")
            << "getCurrentAudioRoute" << Call([](auto& c) { return discard(c.getCurrentAudioRoute()); });
        QTest::newRow("getAudioOutputs") << "getAudioOutputs"
                                         << Call([](auto& c) { return discard(c.getAudioOutputs()); });
        QTest::newRow("enableCallAudioMix")
            << "enableCallAudioMix" << Call([](auto& c) { return c.enableCallAudioMix(); });
        QTest::newRow("disableCallAudioMix")
            << "disableCallAudioMix" << Call([](auto& c) { return c.disableCallAudioMix(); });
        QTest::newRow("setSpeaker") << "setSpeaker" << Call([](auto& c) { return c.setSpeaker(true); });
    }
    void everyMethodFailsAsNotImplementedOnTheDesktop()
    {
        QFETCH(QString, method);
        QFETCH(Call, call);
        const auto channel = CallAudioChannel::desktop();
        // The whole message is compared, so a wrapper that sends a wrong method name or uses
        // another channel fails here.
        QCOMPARE(failureOf(call(*channel)),
                 "MissingPluginException(No implementation found for method " + method + " on channel zorva_id/audio)");

        // The fake fails the same way until told otherwise, and records the call.
        Rig rig;
        QVERIFY(failureOf(call(*rig.channel)).startsWith("MissingPluginException"));
        // Comparing the complete list also shows that each wrapper makes exactly one call, with no
        // retry or extra request.
        QCOMPARE(rig.methods->methodsCalled(), QStringList{method});
    }

    void theDesktopRouteChannelStaysSilent()
    {
        const auto channel = CallAudioChannel::desktop();
        QSignalSpy routes(channel.get(), &CallAudioChannel::routeChanged);
        // Besides silencing the warning, this makes the test fail if the warning never comes, so
        // it also proves that listening was attempted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("MissingPluginException.*zorva_id/audio_route"));
        channel->listenToRoutes();
        channel->listenToRoutes();
        // Gives queued events a chance to arrive before the signals are counted.
        QTest::qWait(10);
        QCOMPARE(routes.count(), 0);
    }

    void answersAreReadOnlyInTheirShape()
    {
        Rig rig;
        rig.methods->answer("getCurrentAudioRoute", "headphones");
        QCOMPARE(QCoro::waitFor(rig.channel->getCurrentAudioRoute()), std::optional<QString>("headphones"));
        // A number could be converted to the text "7", but the answer must be none.
        rig.methods->answer("getCurrentAudioRoute", 7);
        QCOMPARE(QCoro::waitFor(rig.channel->getCurrentAudioRoute()), std::nullopt);

        // The second entry has a number as its id and no type. Both read as empty texts, and the
        // entry is kept rather than skipped, so the size stays 2.
        rig.methods->answer("getAudioOutputs",
                            QVariantList{QVariantMap{{"id", "bt1"}, {"name", "Car"}, {"type", "bluetooth"}},
                                         QVariantMap{{"id", 3}, {"name", "Odd"}}});
        const auto outputs = QCoro::waitFor(rig.channel->getAudioOutputs());
        QVERIFY(outputs);
        QCOMPARE(outputs->size(), std::size_t(2));
        QCOMPARE(outputs->at(0), (AudioOutputEntry{"bt1", "Car", "bluetooth"}));
        QCOMPARE(outputs->at(1), (AudioOutputEntry{"", "Odd", ""}));
        rig.methods->answer("getAudioOutputs", "not a list");
        QCOMPARE(QCoro::waitFor(rig.channel->getAudioOutputs()), std::nullopt);

        // From here the unscripted methods complete instead of failing, so the arguments they send
        // can be checked.
        rig.methods->answerNullByDefault();
        QCOMPARE(failureOf(rig.channel->setAudioOutput("speaker")), QString());
        QCOMPARE(failureOf(rig.channel->setSpeaker(false)), QString());
        // Relies on the order above: the last recorded call is setSpeaker and the one before it is
        // setAudioOutput. The bool must arrive as a bool, not as a text.
        QCOMPARE(rig.methods->calls().at(rig.methods->calls().size() - 2).second, QVariant("speaker"));
        QCOMPARE(rig.methods->calls().last().second, QVariant(false));

        // The failure's own text must reach the caller unchanged.
        rig.methods->fail("requestAudioFocus", "session busy");
        QCOMPARE(failureOf(rig.channel->requestAudioFocus()), QString("session busy"));
    }

    void routeEventsNameAnOutputOrNothing_data()
    {
        QTest::addColumn<QVariant>("event");
        QTest::addColumn<QString>("output");  // empty: no signal
        QTest::newRow("bluetooth connected") << QVariant(QVariantMap{{"event", "bluetoothConnected"}}) << "bluetooth";
        QTest::newRow("bluetooth disconnected")
            << QVariant(QVariantMap{{"event", "bluetoothDisconnected"}}) << "earpiece";
        // The last three rows each stop at a different check in the mapping: an unknown name, a
        // name that is not a text, and a value that is not a map even though its text is a known
        // name.
        QTest::newRow("another event") << QVariant(QVariantMap{{"event", "wiredConnected"}}) << "";
        QTest::newRow("event not a text") << QVariant(QVariantMap{{"event", 1}}) << "";
        QTest::newRow("not a map") << QVariant("bluetoothConnected") << "";
    }
    void routeEventsNameAnOutputOrNothing()
    {
        QFETCH(QVariant, event);
        QFETCH(QString, output);
        Rig rig;
        QSignalSpy routes(rig.channel.get(), &CallAudioChannel::routeChanged);
        rig.channel->listenToRoutes();
        // The repeated call must not reach the event channel, hence the single listen expected
        // next.
        rig.channel->listenToRoutes();
        QCOMPARE(rig.routes->listens(), 1);
        rig.routes->send(event);
        // Read straight after send, with no event loop in between, so the signal has to be emitted
        // within that call. An exact count also catches duplicates.
        QCOMPARE(routes.count(), output.isEmpty() ? 0 : 1);
        if (!output.isEmpty())
            QCOMPARE(routes.first().first().toString(), output);
    }

    void nativeCallsReachTheHandlerInstalledLast()
    {
        Rig rig;
        QCoro::waitFor(rig.channel->handleNativeCall("audioInterrupted"));  // no handler: dropped

        QStringList first, second;
        rig.channel->setNativeHandler([&](const QString& method, const QVariant&) -> QCoro::Task<> {
            first << method;
            co_return;
        });
        QCoro::waitFor(rig.channel->handleNativeCall("audioInterrupted"));
        rig.channel->setNativeHandler([&](const QString& method, const QVariant&) -> QCoro::Task<> {
            second << method;
            co_return;
        });
        QCoro::waitFor(rig.channel->handleNativeCall("audioResumed"));
        // An empty function removes the handler, so the next call is dropped just like the one
        // made before any was installed.
        rig.channel->setNativeHandler({});
        QVERIFY(!rig.channel->hasNativeHandler());
        QCoro::waitFor(rig.channel->handleNativeCall("audioResumed"));

        // Of the four native calls, the first and the last reach nobody and each handler gets one.
        // The replaced handler must not see the later "audioResumed".
        QCOMPARE(first, QStringList{"audioInterrupted"});
        QCOMPARE(second, QStringList{"audioResumed"});
    }
};

// Runs with a core application only, which provides the event loop for the waits without needing a
// display.
QTEST_GUILESS_MAIN(CallAudioChannelTest)
#include "call_audio_channel_test.moc"
