/*
 * Drives the call line registry against a fake media server, token source and clock, with no
 * network or screen involved. A fresh set of these is built before each test, and lines are made
 * by connecting a room first and then handing it to the registry. Coroutines are run to their end
 * with the fake clock, except where a test keeps them suspended to look at a connect in progress.
 * Room announcements arrive through the event loop, so a test that counts them flushes the loop
 * before attaching its spy and waits afterwards.
 */
#include "app/features/calls/data/call_state_service.h"

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace zorva;
using namespace std::chrono_literals;
using zorva::testing::Outcome;

namespace {

using Rooms = std::optional<QString>;

}  // namespace

// The registry of call lines against the in-process media server: lines own connected rooms, and
// holding, switching and ending them switch real (fake) microphones and disconnect real rooms.
class CallStateServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<FakeMediaHub> hub_;
    std::unique_ptr<FakeRoomClient> client_;
    std::unique_ptr<CallStateService> calls_;
    // Counts entries into the token callback, so a test can prove that a background connect was
    // answered without asking for a token.
    int tokenRequests_ = 0;
    // While set, the token callback suspends on it, which freezes a background connect halfway
    // until the test completes it.
    std::optional<Completer<QString>> tokenGate_;

    // Connects a room outside the registry, which gives the microphone a known state before a line
    // exists. With `microphone` false the microphone is left untouched, not switched off.
    std::shared_ptr<Room> connected(const QString& name, bool microphone = true)
    {
        auto room = client_->createRoom(RoomOptions::forCall(std::nullopt));
        // The coroutine takes the room, name and flag as parameters, which are copied into its
        // frame. Captures would live in the temporary lambda object instead and could be gone when
        // the coroutine resumes.
        auto ok = zorva::testing::run(
            [](std::shared_ptr<Room> r, QString n, bool mic) -> QCoro::Task<bool> {
                co_await r->connect(QStringLiteral("ws://fake/livekit/"), FakeMediaHub::mintToken(n, "me"),
                                    ConnectOptions::forCall(false));
                if (mic)
                    co_await r->setMicrophoneEnabled(true);
                co_return true;
            }(room, name, microphone),
            clock_.get());
        // QVERIFY returns without a value when it fails, which does not compile in a function that
        // returns a room. The lambda absorbs that return, so a failed connect is recorded and the
        // room is still handed back.
        [&] { QVERIFY(ok.value.value_or(false)); }();
        return room;
    }

    // The new line becomes active but the earlier one is not held, so after adding "a" and "b"
    // both microphones are on.
    void addLine(const QString& name, bool microphone = true, std::optional<QString> conversation = {})
    {
        calls_->setRoom(connected(name, microphone), name, conversation);
    }

    template <typename T> Outcome<T> run(QCoro::Task<T> task)
    {
        return zorva::testing::run(std::move(task), clock_.get());
    }
    // Wraps the task in one that yields a bool, because the helper reports its result through a
    // value. The outcome is dropped here, so the checks after the call have to show that the
    // operation took effect.
    void run(QCoro::Task<> task)
    {
        zorva::testing::run(
            [](QCoro::Task<> t) -> QCoro::Task<bool> {
                co_await std::move(t);
                co_return true;
            }(std::move(task)),
            clock_.get());
    }

    // Reads the room's own state, not the registry's flags. Even a copied line shows the live
    // value, since the copy shares the room.
    static bool micOn(const CallLine& line) { return line.room->localParticipant().microphoneEnabled; }
    static bool cameraOn(const CallLine& line) { return line.room->localParticipant().cameraEnabled; }
    QStringList roomsIn(const QSignalSpy& spy)
    {
        QStringList out;
        for (const auto& args : spy)
            out << args.at(0).value<Rooms>().value_or(QStringLiteral("<none>"));
        return out;
    }

private slots:
    // The order follows the dependencies: the hub needs the clock, the client needs the hub, and
    // the registry needs the clock and client. A gate left by the previous test is dropped, or
    // later token requests would wait on it.
    void init()
    {
        clock_ = std::make_unique<FakeClock>();
        hub_ = std::make_unique<FakeMediaHub>(*clock_);
        client_ = std::make_unique<FakeRoomClient>(*hub_);
        calls_ = std::make_unique<CallStateService>(*clock_);
        tokenRequests_ = 0;
        tokenGate_.reset();
        // The last member, the earpiece route, is an empty function, so these tests run without
        // one.
        calls_->setBackgroundMedia({client_.get(),
                                    [this](QString room) -> QCoro::Task<QString> {
                                        // Counted before the wait, so a test can tell that the
                                        // connect has reached the gate.
                                        ++tokenRequests_;
                                        if (tokenGate_) {
                                            // The local copy keeps the gate alive in this frame
                                            // even if the member is reset while the callback is
                                            // suspended. Completing the member still wakes it.
                                            const Completer<QString> gate = *tokenGate_;
                                            co_await gate.wait();
                                        }
                                        co_return FakeMediaHub::mintToken(room, "me");
                                    },
                                    [] { return QStringLiteral("ws://fake/livekit/"); },
                                    {}});
    }

    // Tears down in reverse, because the registry holds a raw client pointer and a clock
    // reference.
    void cleanup()
    {
        calls_.reset();
        client_.reset();
        hub_.reset();
        clock_.reset();
    }

    void linesKeepInsertionOrderAndAnnounceAfterReturning()
    {
        addLine("a");
        addLine("b");
        // Delivers the announcements queued by the two added lines, which the spy would otherwise
        // count.
        QCoreApplication::processEvents();
        QSignalSpy active(calls_.get(), &CallStateService::activeRoomChanged);
        const auto roomA = calls_->line("a")->room;
        // Setting room "a" again replaces its line in place: the count stays 2, "a" stays in front
        // of "b", and it becomes active with the new conversation.
        calls_->setRoom(roomA, "a", QStringLiteral("c2"));
        // The announcement waits for the event loop.
        const int before = int(active.count());
        QCOMPARE(before, 0);
        QCOMPARE(calls_->lineCount(), 2);
        QCOMPARE(calls_->allLines().front().roomName, QStringLiteral("a"));
        QCOMPARE(calls_->conversationId(), Rooms(QStringLiteral("c2")));
        QTRY_COMPARE(active.count(), before + 1);
        QCOMPARE(roomsIn(active).last(), QStringLiteral("a"));
    }

    // With three lines, "d" is refused, while "b" succeeds because its line already exists.
    // Neither asks for a token.
    void threeLinesRefuseABackgroundConnectButNotTheirOwn()
    {
        addLine("a");
        addLine("b");
        addLine("c");
        QVERIFY(!calls_->canAddLine());
        QCOMPARE(run(calls_->connectInBackground("d")).value, std::optional<bool>(false));
        QCOMPARE(tokenRequests_, 0);
        QCOMPARE(run(calls_->connectInBackground("b")).value, std::optional<bool>(true));
        QCOMPARE(tokenRequests_, 0);
    }

    // Holding a line remembers its microphone; coming back restores it; the camera stays off.
    void switchingBackRestoresTheHeldMicrophone_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::newRow("talking") << true;
        QTest::newRow("muted") << false;
    }
    void switchingBackRestoresTheHeldMicrophone()
    {
        QFETCH(bool, microphone);
        addLine("b");
        addLine("a", microphone);
        // Switched on before the hold, so the last check can show that resuming does not bring the
        // camera back.
        run(calls_->line("a")->room->setCameraEnabled(true));
        run(calls_->holdAndSwitch("b"));
        // In the "muted" row the microphone is off, so the hold stores true and the return leaves
        // it off. In the "talking" row it stores false and the microphone comes on again.
        QCOMPARE(calls_->line("a")->mutedBeforeHold, !microphone);
        QVERIFY(!micOn(*calls_->line("a")));
        run(calls_->holdAndSwitch("a"));
        QCOMPARE(calls_->roomName(), Rooms("a"));
        QVERIFY(calls_->line("b")->onHold);
        QVERIFY(!micOn(*calls_->line("b")));
        QVERIFY(!calls_->line("b")->mutedBeforeHold);
        QCOMPARE(micOn(*calls_->line("a")), microphone);
        QVERIFY(!calls_->line("a")->onHold);
        QVERIFY(!cameraOn(*calls_->line("a")));
    }

    // Nobody shows a held line: its camera goes off even when its microphone cannot be switched off.
    void aHeldLineStopsItsCameraWhenItsMicrophoneRefuses()
    {
        addLine("b");
        addLine("a");
        run(calls_->line("a")->room->setCameraEnabled(true));
        // Armed only after both lines are made, since connecting them also switches microphones.
        // The next switch is then the one that holds "a".
        hub_->failNext(FakeMediaHub::Operation::Microphone);
        run(calls_->holdAndSwitch("b"));
        QVERIFY(calls_->line("a")->onHold);
        QVERIFY(micOn(*calls_->line("a")));
        QVERIFY(!cameraOn(*calls_->line("a")));
        QCOMPARE(calls_->roomName(), Rooms("b"));
    }

    void switchingToTheActiveRoomHoldsNothingAndReappliesItsMicrophone()
    {
        addLine("a");
        // Muting the room directly does not change `mutedBeforeHold`, which is still false and
        // decides the microphone on activation.
        run(calls_->line("a")->room->setMicrophoneEnabled(false));
        QCoreApplication::processEvents();
        QSignalSpy active(calls_.get(), &CallStateService::activeRoomChanged);
        run(calls_->holdAndSwitch("a"));
        QVERIFY(!calls_->line("a")->onHold);
        // Never held, so it counts as talking and the microphone comes on again.
        QVERIFY(micOn(*calls_->line("a")));
        QTRY_COMPARE(roomsIn(active), QStringList{"a"});
    }

    // The hold is not undone when the target has no line, so "a" ends up both active and on hold.
    void switchingToAnUnknownRoomLeavesTheHeldLineActive()
    {
        addLine("a");
        run(calls_->holdAndSwitch("gone"));
        QCOMPARE(calls_->roomName(), Rooms("a"));
        QVERIFY(calls_->line("a")->onHold);
    }

    void endingAHeldLineLeavesTheActiveOneAlone()
    {
        addLine("a");
        addLine("b");
        QCoreApplication::processEvents();
        QSignalSpy active(calls_.get(), &CallStateService::activeRoomChanged);
        const auto heldRoom = calls_->line("a")->room;
        run(calls_->endLine("a"));
        QCOMPARE(calls_->roomName(), Rooms("b"));
        QCOMPARE(heldRoom->connectionState(), RoomConnectionState::Disconnected);
        // Gives a queued announcement time to arrive. Without the wait a count of 0 would prove
        // nothing.
        QTest::qWait(5);
        QCOMPARE(active.count(), 0);
    }

    void endingTheActiveLineActivatesTheFirstHeldOne()
    {
        addLine("a", false);
        addLine("b");
        addLine("c");
        // Line "a" joined with its microphone off but was not held, so its stored flag is false
        // and activation switches it on.
        run(calls_->holdAndSwitch("a"));
        QVERIFY(micOn(*calls_->line("a")));                         // never held: it comes on
        run(calls_->line("a")->room->setMicrophoneEnabled(false));  // the user mutes it
        run(calls_->holdAndSwitch("c"));
        QCoreApplication::processEvents();
        QSignalSpy active(calls_.get(), &CallStateService::activeRoomChanged);
        // Both "a" and "b" remain, and "a" takes over because it was added first.
        run(calls_->endLine("c"));
        QCOMPARE(calls_->roomName(), Rooms("a"));
        QVERIFY(!calls_->line("a")->onHold);
        QVERIFY(!micOn(*calls_->line("a")));  // held while muted: comes back muted
        QTRY_COMPARE(roomsIn(active), QStringList{"a"});
        run(calls_->endLine("a"));
        run(calls_->endLine("b"));
        QCOMPARE(calls_->roomName(), std::nullopt);
        QTRY_COMPARE(roomsIn(active), (QStringList{"a", "b", "<none>"}));
    }

    // The kept room pointers let the test see that both rooms are still connected after their
    // lines are gone.
    void notifyEndedDropsLinesWithoutDisconnecting()
    {
        addLine("a");
        addLine("b");
        const auto roomA = calls_->line("a")->room;
        const auto roomB = calls_->line("b")->room;
        run(calls_->endLine("zzz"));  // not a line: changes nothing
        calls_->notifyEnded();        // drops "b", "a" takes over
        QCOMPARE(calls_->roomName(), Rooms("a"));
        QCOMPARE(calls_->lineCount(), 1);
        QVERIFY(micOn(calls_->allLines().front()));
        calls_->notifyEnded();
        QCOMPARE(calls_->lineCount(), 0);
        QCOMPARE(roomA->connectionState(), RoomConnectionState::Connected);
        QCOMPARE(roomB->connectionState(), RoomConnectionState::Connected);
    }

    void endCallAnnouncesOnceThenDisconnectsEveryRoomDespiteFailures()
    {
        addLine("a");
        addLine("b");
        addLine("c");
        calls_->markSelfAnswered("a");
        calls_->markAiTwinActive("b");
        std::vector<std::shared_ptr<Room>> rooms;
        for (const CallLine& line : calls_->allLines())
            rooms.push_back(line.room);
        QCoreApplication::processEvents();
        QSignalSpy active(calls_.get(), &CallStateService::activeRoomChanged);
        // Rooms are disconnected in line order, so this failure hits "a" and the checks on "b" and
        // "c" show that the loop goes on.
        hub_->failNext(FakeMediaHub::Operation::Disconnect);
        run(calls_->endCall());
        QCOMPARE(calls_->lineCount(), 0);
        QCOMPARE(calls_->roomName(), std::nullopt);
        // The first disconnect failed; the others still ran.
        QCOMPARE(rooms[0]->connectionState(), RoomConnectionState::Connected);
        QCOMPARE(rooms[1]->connectionState(), RoomConnectionState::Disconnected);
        QCOMPARE(rooms[2]->connectionState(), RoomConnectionState::Disconnected);
        QTRY_COMPARE(roomsIn(active), QStringList{"<none>"});
        // Ending the call clears the self-answered marks but keeps the AI twin marks.
        QVERIFY(!calls_->didSelfAnswer("a"));
        QVERIFY(calls_->isAiTwinActive("b"));
    }

    void backgroundConnectHoldsTheActiveLineAndAddsItsOwn()
    {
        addLine("a");
        auto first = run(calls_->connectInBackground("bg", QStringLiteral("conv"), QStringLiteral("k")));
        QCOMPARE(first.value, std::optional<bool>(true));
        QCOMPARE(calls_->roomName(), Rooms("bg"));
        QVERIFY(calls_->line("a")->onHold);
        QVERIFY(!calls_->isBackgroundConnecting());
        // The key has to reach two places: the line, for later screens, and the room options, for
        // the media encryption.
        QCOMPARE(calls_->e2eeKey(), Rooms("k"));
        QVERIFY(hub_->connects().back().connectOptions.autoSubscribe);
        QVERIFY(!hub_->connects().back().connectOptions.relayOnly);
        QCOMPARE(hub_->connects().back().roomOptions.e2ee->sharedKey, QStringLiteral("k"));
        QVERIFY(micOn(*calls_->activeLine()));
    }

    void aSecondBackgroundConnectSharesTheFirstAndNotifyEndedCancelsIt()
    {
        tokenGate_ = Completer<QString>();
        Outcome<bool> first, second, waited;
        zorva::testing::start(calls_->connectInBackground("bg"), first);
        QTRY_COMPARE(tokenRequests_, 1);
        QVERIFY(calls_->isBackgroundConnecting());
        zorva::testing::start(calls_->connectInBackground("bg"), second);
        zorva::testing::start(calls_->waitForBackgroundConnect(), waited);
        // Cancels while the first connect is suspended on its token. When the token arrives
        // afterwards, no connection may be opened and all three callers get false.
        calls_->notifyEnded();
        // The completed value is ignored, as the callback mints its own token after the gate.
        tokenGate_->complete({});
        QVERIFY(zorva::testing::waitFor(first, clock_.get()));
        QVERIFY(zorva::testing::waitFor(second, clock_.get()));
        QVERIFY(zorva::testing::waitFor(waited, clock_.get()));
        QCOMPARE(first.value, std::optional<bool>(false));
        QCOMPARE(second.value, std::optional<bool>(false));
        QCOMPARE(waited.value, std::optional<bool>(false));
        QCOMPARE(tokenRequests_, 1);
        QVERIFY(hub_->connects().empty());
        QCOMPARE(calls_->lineCount(), 0);
        // Nothing runs: waiting answers whether a line exists.
        addLine("a");
        QCOMPARE(run(calls_->waitForBackgroundConnect()).value, std::optional<bool>(true));
    }

    // A failed connection is reported as false, not as an exception, and the connecting flag is
    // cleared so that a later attempt can start.
    void aFailedBackgroundConnectYieldsFalse()
    {
        hub_->failNext(FakeMediaHub::Operation::Connect);
        QCOMPARE(run(calls_->connectInBackground("bg")).value, std::optional<bool>(false));
        QVERIFY(!calls_->isBackgroundConnecting());
        QCOMPARE(calls_->lineCount(), 0);
    }

    // The outgoing call is marked for "u1": no peer or "u1" clears both callee and room, while
    // "u2" leaves both in place.
    void clearOutgoingKeepsAnotherCallee_data()
    {
        QTest::addColumn<std::optional<QString>>("peer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no peer") << std::optional<QString>() << false;
        QTest::newRow("same callee") << std::optional<QString>("u1") << false;
        QTest::newRow("other callee") << std::optional<QString>("u2") << true;
    }
    void clearOutgoingKeepsAnotherCallee()
    {
        QFETCH(std::optional<QString>, peer);
        QFETCH(bool, kept);
        calls_->markOutgoing("u1", QStringLiteral("r"));
        calls_->clearOutgoing(peer);
        QCOMPARE(calls_->outgoingCalleeId().has_value(), kept);
        QCOMPARE(calls_->outgoingRoomName().has_value(), kept);
    }
};

// Provides a core application without a GUI, whose event loop the queued announcements need.
QTEST_GUILESS_MAIN(CallStateServiceTest)
#include "call_state_service_test.moc"
