/*
 * Checks the layout decisions and the auto-hide of the controls without building any widget. Small
 * helpers make participants and publications, each test fills a VoiceCallState by hand, and the
 * functions under test are asked directly. Slots ending in _data fill a table, and the slot of the
 * same name then runs once for each row, with QTEST comparing a result to the named column. The
 * longer tests change one state step by step, so their lines depend on the order in which they
 * stand.
 */
#include "app/core/testing/fake_clock.h"
#include "app/features/calls/presentation/voice_call/call_controls_auto_hide.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/l10n/app_localizations.h"

#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;
namespace layout = zorva::call_layout;

namespace {

// With the name left out the participant has only an identity, which is what displayName and the
// share's owner fall back to.
RemoteParticipant person(const QString& identity, const QString& name = {})
{
    RemoteParticipant p;
    p.identity = identity;
    p.name = name;
    return p;
}

RemoteTrackPublication track(const QString& sid, TrackKind kind, TrackSource source, bool muted = false,
                             bool subscribed = true)
{
    RemoteTrackPublication pub;
    pub.info = TrackPublication{sid, sid, kind, source, muted};
    pub.subscribed = subscribed;
    // hasTrack follows subscribed, so the defaults describe a publication that counts as shown,
    // and subscribed = false turns off both conditions at once.
    pub.hasTrack = subscribed;
    return pub;
}

RemoteParticipant sharing(const QString& identity, const QString& sid, bool muted = false)
{
    RemoteParticipant p = person(identity);
    p.publications.push_back(track(sid, TrackKind::Video, TrackSource::ScreenShare, muted));
    return p;
}

}  // namespace

// What the call screen shows, decided from its state: the phase and title, the controls'
// enabling, the status chips, crowding, the grid, the screen-share rules and the auto-hide.
class CallLayoutTest : public QObject {
    Q_OBJECT

    AppLocalizationsEn t_;

private slots:
    void arrangementFollowsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << QSize(600, 900) << false;
        // The border case: isLandscape uses a strict comparison, so 800 > 800 is false.
        QTest::newRow("square is portrait") << QSize(800, 800) << false;
        QTest::newRow("landscape") << QSize(1280, 720) << true;
    }
    void arrangementFollowsTheWindow()
    {
        QFETCH(QSize, size);
        QTEST(layout::isLandscape(size), "landscape");
    }

    void phaseTitleAndStatus_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        // The phases travel through the table as int, which needs no metatype registration for the
        // enum.
        const int connecting = int(layout::Phase::Connecting), error = int(layout::Phase::Error),
                  active = int(layout::Phase::Active);
        QTest::newRow("calling someone") << "outgoing=1&callee=Bob" << true << ""
                                         << "" << connecting << "Bob" << t_.voiceCalling();
        // The room in the route is what changes the status: outgoing alone would read as calling,
        // but a given room makes it connecting.
        QTest::newRow("joining a given room") << "outgoing=1&room=r1" << true << ""
                                              << "" << connecting << t_.voiceVoiceCall() << t_.voiceConnecting();
        // The creator's name serves both as title and as status, since the route has a public code
        // and no callee.
        QTest::newRow("public room of a known creator")
            << "publicCode=abc" << true << ""
            << "Ann" << connecting << t_.voiceRoomWithCreator("Ann") << t_.voiceRoomWithCreator("Ann");
        QTest::newRow("public room, creator unknown")
            << "publicCode=abc" << true << ""
            << "" << connecting << t_.voiceVoiceCall() << t_.voiceConnecting();
        QTest::newRow("connecting wins over an error")
            << "room=r1" << true << "boom"
            << "" << connecting << t_.voiceVoiceCall() << t_.voiceConnecting();
        // connectingStatus does not look at the phase, so the error and active rows still expect
        // the connecting text.
        QTest::newRow("error") << "room=r1&callee=Bob" << false << "boom"
                               << "" << error << "Bob" << t_.voiceConnecting();
        QTest::newRow("active") << "room=r1" << false << ""
                                << "" << active << t_.voiceVoiceCall() << t_.voiceConnecting();
    }
    void phaseTitleAndStatus()
    {
        QFETCH(QString, route);
        QFETCH(bool, connecting);
        QFETCH(QString, error);
        QFETCH(QString, creator);
        // The parameters are parsed from a real location string, so these rows also depend on how
        // fromLocation reads the query.
        const CallRouteParams params =
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + route));
        VoiceCallState s;
        s.calleeName = params.callee;
        s.connecting = connecting;
        // An empty column stands for "not set". Assigning it regardless would put a value in the
        // optional, and phaseOf would then report an error for the active row.
        if (!error.isEmpty())
            s.error = error;
        if (!creator.isEmpty())
            s.creatorName = creator;
        QTEST(int(layout::phaseOf(s)), "phase");
        QTEST(layout::title(s, params, t_), "title");
        QTEST(layout::connectingStatus(s, params, t_), "status");
    }

    // The route's picture is the callee's: it goes on the callee's tile (a second device's too) and
    // never on anyone else, however few are in the room; a group's picture goes on nobody.
    void routePictureGoesOnTheCalleeOnly_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("room");  // identities of the remote participants
        QTest::addColumn<QString>("asked");     // whose tile
        QTest::addColumn<QString>("picture");   // empty: none
        QTest::newRow("one-to-one") << "calleeId=u1&calleeAvatar=a.png" << QStringList{"u1"} << "u1"
                                    << "a.png";
        // The part before the # is compared, so u1#2 is reduced to u1 and matches the route's
        // callee.
        QTest::newRow("callee's second device") << "calleeId=u1&calleeAvatar=a.png" << QStringList{"u1#2"} << "u1#2"
                                                << "a.png";
        QTest::newRow("someone else alone with me") << "calleeId=u1&calleeAvatar=a.png" << QStringList{"u2"} << "u2"
                                                    << "";
        QTest::newRow("callee among others")
            << "calleeId=u1&calleeAvatar=a.png" << QStringList{"u2", "u1", "u3"} << "u1"
            << "a.png";
        // No calleeId is given, so fallbackAvatar returns none before it looks at the group's
        // picture.
        QTest::newRow("group picture, one member in")
            << "convId=g1&outgoing=1&calleeAvatar=group.png" << QStringList{"u2"} << "u2"
            << "";
        // The identity matches the calleeId here, so the empty result comes from the check for
        // service identities that runs first.
        QTest::newRow("recorder") << "calleeId=meeting-recorder&calleeAvatar=a.png" << QStringList{"meeting-recorder"}
                                  << "meeting-recorder"
                                  << "";
    }
    void routePictureGoesOnTheCalleeOnly()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, room);
        QFETCH(QString, asked);
        QFETCH(QString, picture);
        const CallRouteParams params =
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?") + route));
        VoiceCallState s;
        for (const QString& identity : room)
            s.participants.push_back(person(identity));
        const auto it = std::find_if(s.participants.begin(), s.participants.end(),
                                     [&](const RemoteParticipant& p) { return p.identity == asked; });
        // A failed QVERIFY leaves the function, so the end iterator is not dereferenced below.
        QVERIFY(it != s.participants.end());
        // No picture becomes a null QString, which compares equal to the empty column.
        QCOMPARE(layout::fallbackAvatar(s, params, *it).value_or(QString()), picture);
    }

    void controlEnabling_data()
    {
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<bool>("consentPending");
        QTest::addColumn<bool>("forTranscription");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<bool>("muteEnabled");
        QTest::addColumn<bool>("recordEnabled");
        QTest::newRow("idle") << false << false << false << false << "" << true << true;
        QTest::newRow("assistant running") << true << false << false << false << "" << false << true;
        // The two consent rows differ only in forTranscription: the transcription case blocks the
        // record control, the recording case leaves it usable.
        QTest::newRow("transcription consent pending") << false << true << true << false << "" << true << false;
        QTest::newRow("recording consent pending") << false << true << false << false << "" << true << true;
        // The local identity passed in is "me", so the initiator "other" disables the control and
        // the initiator in the next row enables it.
        QTest::newRow("recording by someone else") << false << false << false << true << "other" << true << false;
        QTest::newRow("recording by me") << false << false << false << true << "me" << true << true;
    }
    void controlEnabling()
    {
        QFETCH(bool, assistant);
        QFETCH(bool, consentPending);
        QFETCH(bool, forTranscription);
        QFETCH(bool, recording);
        QFETCH(QString, initiator);
        VoiceCallState s;
        s.assistantActive = assistant;
        s.consentPending = consentPending;
        s.recordingForTranscription = forTranscription;
        s.isRecording = recording;
        // Approval moves together with recording, so the idle rows take none of the branches that
        // ask for an initiator.
        s.recordingApproved = recording;
        if (!initiator.isEmpty())
            s.recordingInitiatorId = initiator;
        QTEST(layout::muteEnabled(s), "muteEnabled");
        QTEST(layout::recordEnabled(s, QStringLiteral("me")), "recordEnabled");
    }

    // Both chips can show; a pending consent reads "waiting".
    void statusChips()
    {
        VoiceCallState s;
        QCOMPARE(layout::statusDot(s), layout::Tint::Green);
        QCOMPARE(layout::statusText(s, t_), t_.voiceCallActive());
        s.ringing = true;
        QCOMPARE(layout::statusText(s, t_), t_.voiceCalling());
        s.transcriptionActive = true;
        QCOMPARE(layout::statusDot(s), layout::Tint::Emerald);
        QCOMPARE(layout::transcriptionChip(s, t_), std::optional<QString>(t_.voiceRec()));
        QCOMPARE(layout::recordingChip(s, t_), std::nullopt);
        // The transcription set above is still active, so both kinds apply: the dot turns from
        // emerald to red, the transcription chip keeps its text, and the record label puts waiting
        // before stop.
        s.consentPending = true;  // for a recording
        QCOMPARE(layout::statusDot(s), layout::Tint::Red);
        QCOMPARE(layout::recordingChip(s, t_), std::optional<QString>(t_.voiceWaitingUpper()));
        QCOMPARE(layout::transcriptionChip(s, t_), std::optional<QString>(t_.voiceRec()));
        QCOMPARE(layout::recordLabel(s, t_), t_.voiceWaiting());
    }

    void crowding_data()
    {
        QTest::addColumn<QStringList>("identities");
        QTest::addColumn<bool>("crowded");
        QTest::newRow("one other") << QStringList{"bob"} << false;
        // The translator is skipped, which leaves one remote plus the local user: 2 is not more
        // than 2.
        QTest::newRow("translator does not count") << QStringList{"bob", "voice-translator"} << false;
        QTest::newRow("two others") << QStringList{"bob", "cy"} << true;
        // The hold music is hidden from the tiles but still counted, so 2 remotes plus the local
        // user make 3.
        QTest::newRow("hold music counts") << QStringList{"bob", "hold-music"} << true;
    }
    void crowding()
    {
        QFETCH(QStringList, identities);
        std::vector<RemoteParticipant> people;
        for (const QString& id : identities)
            people.push_back(person(id));
        QTEST(layout::isCrowded(people), "crowded");
        // Portrait sizes: the radius drops from 48 to 36 as soon as the room is crowded.
        QCOMPARE(layout::participantAvatarSize(false, layout::isCrowded(people)).radius,
                 layout::isCrowded(people) ? 36 : 48);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("columns");
        // The values sit on both sides of the step from 2 to 3 columns, at 4 and 5 tiles. The
        // first pair spells out its type, and the later braces take theirs from it.
        for (const auto& [tiles, columns] : {std::pair{1, 1}, {2, 2}, {4, 2}, {5, 3}, {25, 3}})
            QTest::addRow("%d tiles", tiles) << tiles << columns;
    }
    void gridColumns()
    {
        QFETCH(int, tiles);
        // The qualifier is needed: inside the class, plain gridColumns would name this slot.
        QTEST(layout::gridColumns(tiles), "columns");
    }

    // One remote video and the own camera make two tiles, the own one last; a muted camera is no
    // video; service participants have no tile.
    void videoTilesAndPresence()
    {
        VoiceCallState s;
        RemoteParticipant bob = person("bob", "Bob");
        bob.publications.push_back(track("cam", TrackKind::Video, TrackSource::Camera, true));
        s.participants = {bob, person("hold-music"), person("voice-translator")};
        // Bob's camera is subscribed and present, so the muted flag alone makes this false.
        QVERIFY(!layout::hasAnyVideo(s));
        // The vector holds a copy of bob, so the change has to go through s.participants; editing
        // bob would have no effect.
        s.participants[0].publications[0].info.muted = false;
        QVERIFY(layout::hasAnyVideo(s));
        s.cameraEnabled = true;
        s.isMuted = true;
        LocalParticipant me;
        me.identity = "me";
        me.publications.push_back(TrackPublication{"mine", "camera", TrackKind::Video, TrackSource::Camera, false});
        const auto tiles = layout::videoTiles(s, me, t_);
        // Four parties but two tiles: the hold music and the translator are left out, and the own
        // tile comes from cameraEnabled.
        QCOMPARE(int(tiles.size()), 2);
        QCOMPARE(tiles[0].trackSid, std::optional<QString>("cam"));
        QVERIFY(tiles[1].isLocal);
        // The local participant has no name, so the tile falls back to its identity.
        QCOMPARE(tiles[1].name, QStringLiteral("me"));
        // The own microphone is read from isMuted, not from the local publications.
        QVERIFY(!tiles[1].hasMic);
        QCOMPARE(layout::gridColumns(int(tiles.size())), 2);
    }

    // A new share opens full-screen; after the user left it, it stays in the layout until it
    // ends; the next share opens full-screen again. The first sharer in room order is shown, a
    // muted share still counts.
    void screenShareRules()
    {
        VoiceCallState s;
        s.participants = {person("ann"), sharing("bob", "s1", true), sharing("cy", "s2")};
        // Ann shares nothing and is passed over; Bob comes before Cy, and his muted share is not
        // skipped.
        QCOMPARE(layout::remoteScreenShare(s.participants)->identity, QStringLiteral("bob"));
        layout::syncScreenShareFullscreen(s);
        QVERIFY(s.screenShareFullscreen);
        // These two lines must go together: with the dismissed flag left false, the next sync
        // would open the share full-screen again.
        s.screenShareFullscreen = false;  // the exit button
        s.screenShareFullscreenDismissed = true;
        layout::syncScreenShareFullscreen(s);
        QVERIFY(!s.screenShareFullscreen);
        // With no share left, the sync clears both flags, and that is what lets the share added
        // below open full-screen.
        s.participants = {person("ann")};
        layout::syncScreenShareFullscreen(s);
        QVERIFY(!s.screenShareFullscreen);
        QVERIFY(!s.screenShareFullscreenDismissed);
        // Sharing is not filtered by isHidden, so even the translator's share opens, with its
        // identity as the owner because it has no name.
        s.participants.push_back(sharing("voice-translator", "s3"));
        layout::syncScreenShareFullscreen(s);
        QVERIFY(s.screenShareFullscreen);
        QCOMPARE(layout::remoteScreenShare(s.participants)->owner, QStringLiteral("voice-translator"));
    }

    // Audio only never hides; with video the panel hides 3.5 s after the last touch, the pill
    // brings it back, and the last video stopping brings it back by itself.
    void controlsAutoHide()
    {
        FakeClock clock;
        bool video = false;
        // The lambda captures video by reference, so later assignments to it change the answer the
        // auto-hide gets.
        CallControlsAutoHide hide(clock, [&] { return video; });
        hide.schedule();
        QVERIFY(!hide.isTimerRunning());
        // Even a direct request to hide has no effect while there is no video.
        hide.hide();
        QVERIFY(!hide.isHidden());

        video = true;
        clock.advance(10s);
        QVERIFY(!hide.isHidden());  // becoming a video call starts nothing by itself
        hide.schedule();
        clock.advance(3s);
        // The second touch restarts the wait. After another 3.4 s, 6.4 s have passed since the
        // first touch but less than 3.5 s since this one, so the panel is still shown; the last
        // 100 ms complete the 3.5 s.
        hide.schedule();  // another touch
        clock.advance(3400ms);
        QVERIFY(!hide.isHidden());
        clock.advance(100ms);
        QVERIFY(hide.isHidden());
        // Showing the panel starts a new wait by itself, so it hides again 3.5 s later without a
        // touch.
        hide.show();
        QVERIFY(!hide.isHidden());
        QVERIFY(hide.isTimerRunning());
        clock.advance(3500ms);
        QVERIFY(hide.isHidden());
        video = false;
        // The change of video is noticed through sync, which brings the hidden panel back without
        // a call to show.
        hide.sync();
        QVERIFY(!hide.isHidden());
    }
};

// QTEST_MAIN supplies main(). The Q_OBJECT class is defined in a .cpp, so moc's output has to be
// included after it.
QTEST_MAIN(CallLayoutTest)
#include "call_layout_test.moc"
