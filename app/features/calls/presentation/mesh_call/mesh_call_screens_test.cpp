/*
 * Tests the mesh call's status texts, its call screen and its incoming sheet. A fake clock
 * replaces real time, so the tests step through seconds of clock display, closing delay and
 * time-out without waiting. States are pushed by hand into the stream the screen listens to, and
 * buttons are found by object name and clicked. Expected texts come from the English
 * localizations, so rewording a translation does not break the tests.
 */
#include "app/core/testing/fake_clock.h"
#include "app/features/calls/presentation/mesh_call/mesh_call_texts.h"
#include "app/features/calls/presentation/mesh_call/mesh_voice_call_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QTest>
#include <QToolButton>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

// Lets EndReason be stored in a QVariant, which a test data column of this type needs.
Q_DECLARE_METATYPE(zorva::EndReason)

namespace {

// Eight hex digits repeated eight times give 64 digits, or 32 bytes. The first eight, "ab12cd34",
// are what the fallback names below show.
PeerId meshPeer() { return PeerId::fromHex(QStringLiteral("ab12cd34").repeated(8)); }

}  // namespace

// The mesh call's two views: the status by state and end reason, the clock, closing once, and the
// incoming sheet's one answer.
class MeshCallScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppLocalizations> t_ = lookupAppLocalizations(u"en");

private slots:
    // Qt Test runs this before statusByState and then calls that test once for each row.
    void statusByState_data()
    {
        QTest::addColumn<int>("kind");  // 0 idle, 1 incoming, 2 inviting, 3 active, 4 ended
        QTest::addColumn<EndReason>("reason");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("text");
        // Fills the reason column in rows for other states; the test passes the reason to the
        // ended state alone.
        const EndReason any = EndReason::userHangup;
        QTest::newRow("idle") << 0 << any << 0 << "";
        QTest::newRow("incoming") << 1 << any << 0 << "";
        QTest::newRow("inviting") << 2 << any << 0 << t_->meshCallStatusInviting();
        QTest::newRow("active 0:07") << 3 << any << 7 << "0:07";
        // 725 seconds are 12 × 60 + 5, which checks that minutes are split off and seconds keep
        // two digits.
        QTest::newRow("active 12:05") << 3 << any << 725 << "12:05";
        QTest::newRow("user hang-up") << 4 << EndReason::userHangup << 0 << t_->meshCallEndedUserHangup();
        QTest::newRow("remote hang-up") << 4 << EndReason::remoteHangup << 0 << t_->meshCallEndedRemoteHangup();
        QTest::newRow("rejected") << 4 << EndReason::rejectedByCallee << 0 << t_->meshCallEndedRejected();
        QTest::newRow("no answer") << 4 << EndReason::inviteTimeout << 0 << t_->meshCallEndedNoAnswer();
        QTest::newRow("fifth: error") << 4 << EndReason::connectionError << 0 << t_->meshCallEndedError();
        QTest::newRow("sixth: lost") << 4 << EndReason::noKeepalive << 0 << t_->meshCallEndedConnectionLost();
        QTest::newRow("seventh: lost") << 4 << EndReason::transportLost << 0 << t_->meshCallEndedConnectionLost();
        QTest::newRow("eighth: error") << 4 << EndReason::error << 0 << t_->meshCallEndedError();
    }
    void statusByState()
    {
        QFETCH(int, kind);
        QFETCH(EndReason, reason);
        QFETCH(int, elapsed);
        // The order must match the numbers of the "kind" column, which is used as the index.
        const CallState states[] = {IdleState{}, IncomingState{meshPeer(), 7, {}}, InvitingState{meshPeer(), 7, {}},
                                    ActiveState{meshPeer(), 7, {}}, EndedState{7, reason}};
        QTEST(mesh_call_texts::statusText(states[kind], std::chrono::seconds(elapsed), *t_), "text");
    }

    void displayNameFallsBackToTheKey()
    {
        QCOMPARE(mesh_call_texts::displayName("Ann", meshPeer(), *t_), QString("Ann"));
        // An empty name counts as no name, and the text is built from the start of the peer's key.
        QCOMPARE(mesh_call_texts::displayName("", meshPeer(), *t_), t_->meshDeviceFallback("ab12cd34"));
    }

    // The clock starts once from the activation time; an end followed at once by idle keeps the
    // end's text until the one close 1.5 s later.
    void screenRunsItsClockAndClosesOnce()
    {
        FakeClock clock;
        MeshCallStates states;
        const Instant start = clock.now();
        // The last value is the delay between the end of the call and the request to close.
        MeshVoiceCallScreen screen({&states, InvitingState{meshPeer(), 7, start}, meshPeer(), "", "", {}, {}, 1500ms},
                                   clock);
        QCOMPARE(screen.statusText(), t_->meshCallStatusInviting());
        QCOMPARE(screen.findChildren<QToolButton*>("mesh-call-mute").size(), 1);
        QCOMPARE(screen.findChildren<QToolButton*>("mesh-call-hangup").size(), 1);
        clock.advance(2s);
        states.push(ActiveState{meshPeer(), 7, clock.now()});
        // Remembered so that the second active state, pushed three seconds later with a later
        // time, can be shown not to restart the clock.
        const auto since = screen.activeSince();
        clock.advance(3s);
        states.push(ActiveState{meshPeer(), 7, clock.now()});
        QCOMPARE(screen.activeSince(), since);
        clock.advance(4s);
        // 3 s and 4 s have passed since the activation. The 2 s of inviting do not count, and a
        // clock restarted by the second active state would show 0:04.
        QCOMPARE(screen.statusText(), QString("0:07"));
        int closes = 0;
        connect(&screen, &MeshVoiceCallScreen::closeRequested, this, [&closes] { ++closes; });
        // Idle follows with no time in between, so the checks below would fail if it replaced the
        // end's text.
        states.push(EndedState{7, EndReason::remoteHangup});
        states.push(IdleState{});
        QVERIFY(!screen.clockRunning());
        QCOMPARE(screen.statusText(), t_->meshCallEndedRemoteHangup());
        // 1.4 s is still short of the 1.5 s delay, so no close is due.
        clock.advance(1400ms);
        QCOMPARE(closes, 0);
        // A repeated end must not restart the delay. 1.4 s + 0.2 s = 1.6 s is past the first
        // deadline, while a delay restarted here would run until 2.9 s.
        states.push(EndedState{7, EndReason::remoteHangup});
        clock.advance(200ms);
        QCOMPARE(closes, 1);
        // Enough time for a second close to show up, had one been scheduled.
        clock.advance(5s);
        QCOMPARE(closes, 1);
        QVERIFY(screen.isClosed());
    }

    // Accepting at 29.9 s cancels the time-out; left alone it declines once at 30 s.
    void incomingSheetAnswersOnce_data()
    {
        QTest::addColumn<int>("acceptAtMs");  // -1: never
        QTest::addColumn<int>("accepts");
        QTest::addColumn<int>("declines");
        QTest::newRow("accept at 29.9 s") << 29900 << 1 << 0;
        QTest::newRow("left alone") << -1 << 0 << 1;
    }
    void incomingSheetAnswersOnce()
    {
        QFETCH(int, acceptAtMs);
        FakeClock clock;
        int accepts = 0, declines = 0;
        // The callbacks capture the counters by reference; these are declared before the sheet and
        // so outlive it.
        MeshIncomingCallSheet sheet({meshPeer(), "", "", [&] { ++accepts; }, [&] { ++declines; }, 30s}, clock);
        auto* accept = sheet.findChild<QToolButton*>("mesh-incoming-accept");
        auto* decline = sheet.findChild<QToolButton*>("mesh-incoming-decline");
        // Ends the test here if a button is missing, before either pointer is used.
        QVERIFY(accept && decline);
        if (acceptAtMs >= 0) {
            clock.advance(std::chrono::milliseconds(acceptAtMs));
            accept->click();
        }
        // Passes the 30 s limit in both rows: to 60.9 s after accepting at 29.9 s, and to 31 s
        // when left alone.
        clock.advance(31s);
        // By now the sheet has been answered or has timed out, so neither click may change the
        // counters.
        accept->click();
        decline->click();
        QTEST(accepts, "accepts");
        QTEST(declines, "declines");
        QCOMPARE(sheet.displayName(), t_->meshDeviceFallback("ab12cd34"));
    }
};

// Supplies main() with the application object that the widgets need. The generated moc file is
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(MeshCallScreensTest)
#include "mesh_call_screens_test.moc"
