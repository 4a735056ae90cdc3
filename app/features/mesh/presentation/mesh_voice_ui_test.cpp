// Mesh call UI coordination: the sheet and the screen by state, one history entry per call, the
// navigator over the app's router window, and peer eligibility. Set ZORVA_MESH_SHOTS to a folder to
// save the sheet and the screen, light and dark.
#include "app/core/router/app_router.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"
#include "app/features/calls/presentation/mesh_call/mesh_voice_call_screen.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/voice/mesh_peer_eligibility_watcher.h"
#include "app/features/mesh/data/voice/mesh_voice_ui_coordinator.h"
#include "app/features/mesh/presentation/global_key_mesh_navigator.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(zorva::EndReason)
Q_DECLARE_METATYPE(zorva::ThemeMode)

namespace {

// Eight digits repeated eight times give the 64 that fromHex demands.
PeerId meshPeer() { return PeerId::fromHex(QStringLiteral("ab12cd34").repeated(8)); }

// Runs posted work without waiting for real time. One step can post the next, such as a coroutine
// that resumes and then deletes a view, hence the twenty rounds. Deferred deletions are sent
// explicitly because processEvents called outside a running event loop may leave them pending.
void uiSettle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Records what the coordinator shows; a sheet it pops is deleted, as closing does.
class RecordingMeshNavigator final : public MeshNavigator {
public:
    // The real navigator waits until the screen has closed; this one finishes at once and just
    // keeps a guarded pointer.
    QCoro::Task<> pushScreen(QWidget* screen) override
    {
        screens.emplace_back(screen);
        co_return;
    }
    QCoro::Task<> showSheet(QWidget* sheet) override
    {
        sheets.emplace_back(sheet);
        co_return;
    }
    void popSheet() override
    {
        ++pops;
        // The deleted sheet's entry stays in the list as a null pointer, so the list's size still
        // counts the sheets shown, and a second pop deletes null, which does nothing.
        if (!sheets.empty())
            delete sheets.back().data();
    }
    void clear()
    {
        for (auto& widget : screens)
            delete widget.data();
        for (auto& widget : sheets)
            delete widget.data();
    }
    std::vector<QPointer<QWidget>> screens;
    std::vector<QPointer<QWidget>> sheets;
    int pops = 0;
};

// The coordinator over a state stream, a history box and real call views.
struct UiRig {
    explicit UiRig(MeshNavigator& navigator) : boxes(dir.path()), history(boxes)
    {
        history.init();
        MeshCallViews views;
        // The view factories copy the coordinator's request into the real widgets and hand them
        // the fake clock, so a test moves their timing with clock.advance.
        views.makeSheet = [this](const MeshCallViews::Sheet& s) -> QWidget* {
            return new MeshIncomingCallSheet({s.peer, s.name, s.avatarUrl, s.onAccept, s.onDecline, s.autoDecline},
                                             clock);
        };
        views.makeScreen = [this](const MeshCallViews::Screen& s) -> QWidget* {
            return new MeshVoiceCallScreen(
                {s.states, s.initial, s.peer, s.name, s.avatarUrl, s.onToggleMute, s.onHangUp, s.closeDelay}, clock);
        };
        // The fields are filled by position, so the order of these entries has to follow the
        // struct's declaration.
        coordinator = std::make_unique<MeshVoiceUiCoordinator>(MeshVoiceUiCoordinator::Dependencies{
            states,
            [this]() -> QCoro::Task<> {
                ++accepts;
                co_return;
            },
            [this](QString reason) -> QCoro::Task<> {
                rejects << reason;
                co_return;
            },
            [this] { ++hangUps; },
            history,
            navigator,
            [](PeerId) -> QCoro::Task<MeshPeerDetails> {
                // Each peer resolves to the same user, which is why the history test expects u-7
                // and Ann Lee.
                co_return MeshPeerDetails{QStringLiteral("u-7"), QStringLiteral("Ann Lee"), std::nullopt};
            },
            [this](const PeerId&) { ++peerCallbacks; },
            views,
            [this] { return foreground; },
            clock,
        });
        // The second start must add nothing: the tests below expect a single sheet and a single
        // history entry per call.
        coordinator->start();
        coordinator->start();
    }

    void push(const CallState& state)
    {
        states.push(state);
        uiSettle();
    }

    // The order matters: boxes uses the folder of dir and history is built on boxes, while the
    // coordinator is destroyed before the states, clock and history handed to it.
    QTemporaryDir dir;
    BoxStore boxes;
    HiveMeshCallHistoryRepository history;
    FakeClock clock;
    MeshCallStates states;
    std::unique_ptr<MeshVoiceUiCoordinator> coordinator;
    bool foreground = true;
    int accepts = 0;
    int hangUps = 0;
    int peerCallbacks = 0;
    QStringList rejects;
};

}  // namespace

class MeshVoiceUiTest : public QObject {
    Q_OBJECT

private slots:
    void oneHistoryEntryPerCall_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<int>("activeAtMs");  // -1: never active
        QTest::addColumn<int>("endAtMs");
        QTest::addColumn<EndReason>("reason");
        QTest::addColumn<int>("duration");  // -1: none
        QTest::addColumn<int>("sheets");
        QTest::addColumn<int>("screens");
        // The one row that presses the decline button; without an active time the entry has no
        // duration.
        QTest::newRow("declined from the sheet")
            << false << true << -1 << 5000 << EndReason::userHangup << -1 << 1 << 0;
        // 63900 - 2000 = 61900 ms, which is recorded as 61 whole seconds, cut down and not
        // rounded.
        QTest::newRow("answered, active 61.9 s")
            << false << true << 2000 << 63900 << EndReason::remoteHangup << 61 << 1 << 1;
        // No sheet is shown in the background, yet the screen still opens when the call becomes
        // active; 4000 - 1000 = 3000 ms gives 3 s.
        QTest::newRow("answered in the background")
            << false << false << 1000 << 4000 << EndReason::noKeepalive << 3 << 0 << 1;
        // The screen opens when the call is placed and must not open again when it becomes active;
        // 13500 - 3000 = 10500 ms gives 10 s.
        QTest::newRow("placed and accepted: one screen")
            << true << true << 3000 << 13500 << EndReason::noKeepalive << 10 << 0 << 1;
        QTest::newRow("placed, no answer") << true << true << -1 << 30000 << EndReason::inviteTimeout << -1 << 0 << 1;
    }

    void oneHistoryEntryPerCall()
    {
        QFETCH(bool, outgoing);
        QFETCH(bool, foreground);
        QFETCH(int, activeAtMs);
        QFETCH(int, endAtMs);
        QFETCH(EndReason, reason);
        QFETCH(int, duration);
        RecordingMeshNavigator navigator;
        UiRig rig(navigator);
        rig.foreground = foreground;
        const Instant start = rig.clock.now();
        if (outgoing)
            rig.push(InvitingState{meshPeer(), 42, start});
        else
            rig.push(IncomingState{meshPeer(), 42, start});
        // The conditional binds last, so the whole "outgoing or not foreground" test picks 0; an
        // incoming call in the foreground gets the sheet.
        QCOMPARE(int(navigator.sheets.size()), outgoing || !foreground ? 0 : 1);
        QVERIFY(rig.coordinator->pending());
        QCOMPARE(rig.coordinator->pending()->screenShown, outgoing);
        // Declining just reports the reason; the entry is written when the ended state arrives, so
        // the history is still empty further down.
        if (!outgoing && foreground && activeAtMs < 0) {
            auto* decline = navigator.sheets.back()->findChild<QToolButton*>("mesh-incoming-decline");
            QVERIFY(decline);
            decline->click();
            uiSettle();
            QCOMPARE(rig.rejects, QStringList{"declined"});
        }
        if (activeAtMs >= 0) {
            rig.clock.advance(std::chrono::milliseconds(activeAtMs));
            rig.push(ActiveState{meshPeer(), 42, rig.clock.now()});
        }
        // endAtMs counts from the start, so the time already advanced is taken off: 63900 - 2000 =
        // 61900. For a call that was never active, max turns -1 into 0 and the whole 5000 or 30000
        // is advanced.
        rig.clock.advance(std::chrono::milliseconds(endAtMs - std::max(activeAtMs, 0)));
        // An end of another call writes nothing.
        rig.push(EndedState{41, reason});
        QVERIFY(rig.history.getAll().isEmpty());
        rig.push(EndedState{42, reason});

        QTEST(int(navigator.sheets.size()), "sheets");
        QTEST(int(navigator.screens.size()), "screens");
        QVERIFY(!rig.coordinator->pending());
        const QList<MeshCallHistoryEntry> entries = rig.history.getAll();
        QCOMPARE(entries.size(), 1);
        const MeshCallHistoryEntry& entry = entries[0];
        QCOMPARE(entry.callId, 42);
        QCOMPARE(entry.peerDevicePkBase64, QString::fromLatin1(meshPeer().bytes().toBase64()));
        QCOMPARE(entry.peerUserId, std::optional<QString>("u-7"));
        QCOMPARE(entry.peerName, std::optional<QString>("Ann Lee"));
        QCOMPARE(entry.isOutgoing, outgoing);
        QCOMPARE(entry.startedAt, start);
        QCOMPARE(entry.activatedAt.has_value(), activeAtMs >= 0);
        QCOMPARE(entry.durationSec, duration < 0 ? std::nullopt : std::optional<std::int64_t>(duration));
        QCOMPARE(entry.endReason, endReasonName(reason));
        QCOMPARE(entry.transport, std::nullopt);
        // The ended state is given no time here, so the end comes from the clock, which stands
        // still while uiSettle runs.
        QCOMPARE(entry.endedAt, rig.clock.now());
        // The recorded views were built with the rig's clock, so they are deleted before the rig
        // goes out of scope.
        navigator.clear();
    }

    void navigatorWithoutAWindowShowsNothing()
    {
        GlobalKeyMeshNavigator navigator(nullptr);
        QPointer<QWidget> screen = new QWidget;
        // A null router means no window, so both calls delete the view they were handed and finish
        // at once instead of waiting for it to close.
        QCoro::waitFor(navigator.pushScreen(screen));
        QVERIFY(!screen);
        QPointer<QWidget> sheet = new QWidget;
        QCoro::waitFor(navigator.showSheet(sheet));
        QVERIFY(!sheet);
        navigator.popSheet();
    }

    // The coordinator over the real navigator: the sheet rises over the window and goes when the
    // call becomes active; the screen covers the window and closes itself 1.5 s after the end.
    void sheetAndScreenOverTheWindow_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << ThemeMode::Light;
        QTest::newRow("dark") << ThemeMode::Dark;
    }

    void sheetAndScreenOverTheWindow()
    {
        QFETCH(ThemeMode, mode);
        QWidget window;
        window.resize(1100, 720);
        ThemeController::attach(&window, mode);
        FixedRedirectSession session;
        AppRouter router(session);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router.view());
        router.start();
        QCoro::waitFor(router.settle());
        const QStringList pages = router.rootStack();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GlobalKeyMeshNavigator navigator(&router);
        // Declared after the navigator, so the coordinator is destroyed before the navigator it
        // calls.
        UiRig rig(navigator);
        const QString shots = qEnvironmentVariable("ZORVA_MESH_SHOTS");
        const QString suffix = mode == ThemeMode::Dark ? "dark" : "light";

        rig.push(IncomingState{meshPeer(), 42, rig.clock.now()});
        // The sheet's animation runs on real time, which the fake clock does not move, so the test
        // really waits.
        QTest::qWait(ModalOverlay::kAnimationMs + 50);
        QVERIFY(navigator.openSheet());
        QVERIFY(navigator.openSheet()->isVisible());
        if (!shots.isEmpty())
            window.grab().save(shots + "/mesh-incoming-" + suffix + ".png");

        rig.clock.advance(1s);
        rig.push(ActiveState{meshPeer(), 42, rig.clock.now()});
        // The sheet is gone once its leave animation has run, which a loaded machine holds back.
        QTRY_VERIFY(!navigator.openSheet());
        // This is the navigator's page around the call screen; the page fills the window, and the
        // hang-up button is found as a descendant of it.
        QPointer<QWidget> screen = navigator.openScreen();
        QVERIFY(screen);
        QCOMPARE(screen->geometry(), window.rect());
        rig.clock.advance(67s);
        uiSettle();
        if (!shots.isEmpty())
            window.grab().save(shots + "/mesh-call-" + suffix + ".png");
        screen->findChild<QToolButton*>("mesh-call-hangup")->click();
        QCOMPARE(rig.hangUps, 1);

        rig.push(EndedState{42, EndReason::remoteHangup});
        QVERIFY(screen);  // the end stays on screen for its delay
        if (!shots.isEmpty())
            window.grab().save(shots + "/mesh-call-ended-" + suffix + ".png");
        // The screen's delay runs on the fake clock; uiSettle then carries out the page's deferred
        // deletion, which clears the guarded pointer.
        rig.clock.advance(1500ms);
        uiSettle();
        QVERIFY(!screen);
        QCOMPARE(rig.history.getAll().size(), 1);
        QCOMPARE(router.rootStack(), pages);  // no page of the app was closed
    }

    void eachContactIsEligibleOnceAtItsFirstDevice_data()
    {
        QTest::addColumn<QStringList>("discovered");  // device names: "<user>-<n>", "stranger"
        QTest::addColumn<QStringList>("records");
        QTest::newRow("two devices of one contact") << QStringList{"u1-a", "u1-b"} << QStringList{"u1"};
        QTest::newRow("device without a contact") << QStringList{"stranger"} << QStringList{};
        // u1-a and u2-a each make a record; u1-b is a second device of u1 and the last u2-a is a
        // repeat, so neither adds one.
        QTest::newRow("two contacts") << QStringList{"u1-a", "u2-a", "u1-b", "u2-a"} << QStringList{"u1", "u2"};
    }

    void eachContactIsEligibleOnceAtItsFirstDevice()
    {
        QFETCH(QStringList, discovered);
        QTemporaryDir dir;
        BoxStore boxes(dir.path());
        const auto store = HiveContactKeyStore::open(boxes);
        // SHA-256 yields 32 bytes, the size PeerId demands, and gives the same name the same key
        // throughout.
        const auto key = [](const QString& name) {
            return PeerId(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256));
        };
        for (const QString user : {"u1", "u2"}) {
            store->putContactUserIdMapping(user, key(user));
            // Both users get certificates for devices a and b; "stranger" gets none, so the store
            // cannot link it to a contact.
            std::vector<DeviceCert> certs;
            for (const QString device : {"a", "b"})
                certs.push_back(DeviceCert{key(user + "-" + device).toHex(), user, key(user).toHex(), "Ed25519", 1,
                                           QString(64, 'a')});
            store->addContactCerts(certs, key(user));
        }
        MeshTransportDesktopStub transport;
        MeshPeerEligibilityWatcher watcher(transport, *store);
        QStringList records;
        connect(&watcher, &MeshPeerEligibilityWatcher::eligibility, this, [&](const MeshPeerEligibility& r) {
            // A device without a contact makes no record at all, not one marked ineligible.
            QVERIFY(r.eligible);
            records << r.userId;
        });
        watcher.start();
        watcher.start();
        // No events are processed after the loop, so each record has to be made while its signal
        // is being delivered.
        for (const QString& name : discovered)
            emit transport.discovered(PeerDiscovered{key(name)});
        QTEST(records, "records");
    }
};

QTEST_MAIN(MeshVoiceUiTest)
#include "mesh_voice_ui_test.moc"
