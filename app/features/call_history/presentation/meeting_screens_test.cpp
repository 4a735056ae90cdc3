/*
 * Runs the call detail, recordings and summary screens against a local test server, with a fake
 * player and a clock the tests move by hand. A test seeds records over HTTP, pushes a screen onto
 * the page stack and waits with settle() until it reaches the expected state. It then checks the
 * calls the player received, the requests in the server's journal and the widgets found by object
 * name. The server is started once and serves every test, while the world around the screens is
 * built anew for each one.
 */
#include "app/features/call_history/presentation/call_detail_screen.h"
#include "app/features/call_history/presentation/call_history_test_support.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/call_history/presentation/meeting_recordings_screen.h"
#include "app/features/call_history/presentation/meeting_summaries_screen.h"
#include "app/features/call_history/presentation/recording_controls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

// Requests made while a screen opens land in the same journal as later ones, so tests that compare
// request counts clear it first or take the count beforehand.
class MeetingScreensTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<CallHistoryWorld> w_;
    // Belongs to the host widget inside w_ and goes away with it, so it must not be deleted
    // separately and is valid only between init() and cleanup().
    CallHistoryPages* pages_ = nullptr;

    // Creates a screen with the services first, the given arguments next and the page stack as
    // parent, then pushes it. The services come from the current w_, so it can be used only after
    // init().
    template <typename Screen, typename... Args> Screen* open(Args&&... args)
    {
        auto* screen = new Screen(w_->services(), std::forward<Args>(args)..., pages_);
        pages_->push(screen);
        return screen;
    }
    // Adds a meeting record; `alone` drops the demo user's seeded ones first.
    void addMeeting(const QJsonObject& meeting, bool alone = false)
    {
        server_.request("POST", QStringLiteral("/__test__/meetings"),
                        {{QStringLiteral("userId"), w_->me.userId},
                         {QStringLiteral("meeting"), meeting},
                         {QStringLiteral("replace"), alone}});
    }
    // Records are seeded with a path relative to the server, while the player and the share text
    // are expected to carry the full address built here.
    QString fileUrl(const QString& name) const
    {
        return server_.baseUrl().toString() + QStringLiteral("/__files__/rec/") + name;
    }
    // The call "d1" whose meeting record "m1" has a recording and no transcript.
    void recordedCall(const QString& status = QStringLiteral("done"))
    {
        // The empty transcript is what makes the detail screen offer the button to create one.
        addMeeting({{QStringLiteral("id"), QStringLiteral("m1")},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("summary"), QStringLiteral("We agreed.")},
                    {QStringLiteral("recordingUrl"), QStringLiteral("/__files__/rec/abc")},
                    {QStringLiteral("transcript"), QString()}});
        // The call points to the record through meetingId. The test user is listed under their own
        // user id, which lets a test check that this participant is marked as "You".
        w_->setCalls({QJsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                                  {QStringLiteral("meetingId"), QStringLiteral("m1")},
                                  {QStringLiteral("isOutgoing"), false},
                                  {QStringLiteral("durationSec"), 59},
                                  {QStringLiteral("participants"),
                                   QJsonArray{QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Me")},
                                                          {QStringLiteral("userId"), w_->me.userId}},
                                              QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Anna")},
                                                          {QStringLiteral("userId"), QStringLiteral("u-anna")}}}}}});
    }
    int gets(const QString& path) { return w_->requests(path); }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void init()
    {
        w_ = std::make_unique<CallHistoryWorld>(server_);
        pages_ = new CallHistoryPages(w_->host.get());
        // An empty first page lies below the screens, so that popping the one under test leaves
        // something to show.
        pages_->addWidget(new QWidget(pages_));
        w_->host->layout()->addWidget(pages_);
        w_->host->show();
    }
    void cleanup() { w_.reset(); }

    // Follows one recording through play, speed changes, seek, pause and its end, checking the
    // exact order of the player's calls.
    void detailPlaysWithSpeedsAndSeeks()
    {
        recordedCall();
        auto* screen = open<CallDetailScreen>(QStringLiteral("d1"));
        QVERIFY(w_->settle([screen] { return screen->controls() != nullptr; }));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("directionLabel"))->text(), QStringLiteral("Incoming call"));
        QStringList names;
        for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("participantName")))
            names << l->text();
        QCOMPARE(names, (QStringList{QStringLiteral("Me (You)"), QStringLiteral("Anna")}));
        FakeCallRecordingPlayer* player = w_->players.last();
        RecordingControls* controls = screen->controls();
        controls->playButton()->click();
        QCOMPARE(player->calls,
                 (QStringList{QStringLiteral("play ") + fileUrl(QStringLiteral("abc")), QStringLiteral("rate 1")}));
        // The fake does not play by itself: the state, the position and the length in milliseconds
        // come from this report. Until then the screen does not know that playback has begun.
        player->report(CallRecordingPlayer::State::Playing, 0, 10000);
        for (int i = 0; i < 3; ++i)
            controls->speedButton()->click();
        controls->slider()->setValue(2500);
        controls->playButton()->click();
        // The first two calls, play and rate 1, were checked above. Three clicks then step the
        // speed from 1 to 1.5, to 2 and back to 1, the slider value 2500 is passed on as
        // milliseconds, and the button pauses because the state is Playing.
        QCOMPARE(player->calls.mid(2),
                 (QStringList{QStringLiteral("rate 1.5"), QStringLiteral("rate 2"), QStringLiteral("rate 1"),
                              QStringLiteral("seek 2500"), QStringLiteral("pause")}));
        player->report(CallRecordingPlayer::State::Playing, 9000, 10000);
        player->finish();
        // At the end the position returns to zero while the known length of 10000 ms stays visible
        // as 00:10.
        QCOMPARE(controls->positionText(), QStringLiteral("00:00"));
        QCOMPARE(controls->lengthText(), QStringLiteral("00:10"));
        // With the list emptied, index 0 is the first call after the end. It has to be a fresh
        // play, not a resume.
        player->calls.clear();
        controls->playButton()->click();
        QCOMPARE(player->calls.value(0), QStringLiteral("play ") + fileUrl(QStringLiteral("abc")));
    }

    // Checks that creating a transcript sends one POST and then loads the call again, even when
    // the button is clicked twice.
    void detailTranscriptionPostsThenReloads()
    {
        recordedCall();
        auto* screen = open<CallDetailScreen>(QStringLiteral("d1"));
        QVERIFY(w_->settle([screen] { return screen->view() == CallDetailScreen::View::Loaded; }));
        // Drops the requests made by opening the screen, so that the single GET awaited below can
        // only be the reload.
        server_.clearJournal();
        QPointer<QPushButton> button = screen->findChild<QPushButton*>(QStringLiteral("createTranscript"));
        QVERIFY(button);
        button->click();
        QVERIFY(screen->isTranscribing());
        // The second click falls while the first request is still running and must not send
        // another, which the count of one POST below confirms.
        button->click();
        // Both conditions are needed. The view is still Loaded from before when the click happens,
        // and the request is counted before its answer is shown.
        QVERIFY(w_->settle([this, screen] {
            return gets(QStringLiteral("/voice/call-history/d1")) == 1
                && screen->view() == CallDetailScreen::View::Loaded;
        }));
        QCOMPARE(w_->requests(QStringLiteral("/voice/recordings/m1/transcribe"), QStringLiteral("POST")), 1);
        // The reloaded record is being processed: the note, no button.
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("summaryProcessing")));
        QVERIFY(!screen->findChild<QPushButton*>(QStringLiteral("createTranscript")));
        QVERIFY(screen->controls());
    }

    // Checks where a download is stored, under which names, and that the request for the file
    // carries no account or device headers.
    void downloadGoesToThePrivateDirectoryWithoutCredentials()
    {
        recordedCall();
        server_.request(
            "POST", QStringLiteral("/__test__/files/rec"),
            {{QStringLiteral("name"), QStringLiteral("abc")}, {QStringLiteral("text"), QStringLiteral("sound")}});
        auto* screen = open<CallDetailScreen>(QStringLiteral("d1"));
        QVERIFY(w_->settle([screen] { return screen->controls() != nullptr; }));
        screen->controls()->downloadButton()->click();
        QVERIFY(screen->isDownloading());
        QVERIFY(w_->settle([this] { return !w_->sharedFiles.isEmpty(); }));
        const QJsonArray fetched = server_.journal(QStringLiteral("/__files__/rec/abc"));
        QCOMPARE(fetched.size(), 1);
        const QJsonObject headers = fetched.at(0).toObject().value(QStringLiteral("headers")).toObject();
        // Header names are compared without regard to case. Any name containing "device" fails the
        // test, not just one particular header.
        for (auto it = headers.begin(); it != headers.end(); ++it)
            QVERIFY2(it.key().compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) != 0
                         && !it.key().contains(QStringLiteral("device"), Qt::CaseInsensitive),
                     qPrintable(it.key()));
        // The stored name contains the time of the test clock in milliseconds, so it can be
        // computed here exactly. The name offered for saving, checked below, is the short one
        // without the prefix and the time.
        const QString expected = w_->temp.path() + QStringLiteral("/private/zorva_rec_")
            + QString::number(w_->clock.now().millisecondsSinceEpoch()) + QStringLiteral("_abc.mp3");
        QCOMPARE(w_->sharedFiles, QStringList{expected});
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("sound"));
        QCOMPARE(w_->savedNames.last(), QStringLiteral("abc.mp3"));
        QVERIFY(!screen->isDownloading());

        // Only web addresses are fetched.
        QCoro::waitFor(screen->downloadRecording(QStringLiteral("file:///etc/passwd")));
        // The refused address is reported in the bar, and the number of shared files stays at 1
        // because nothing more was handed on.
        QVERIFY2(w_->barText().startsWith(QStringLiteral("Download failed: ")), qPrintable(w_->barText()));
        QCOMPARE(w_->sharedFiles.size(), 1);
    }

    // Checks that two recordings take turns on one player, and how a recording without a file is
    // shown beside them.
    void recordingsShareOnePlayer()
    {
        // Only the first round, r2, clears the existing records. Doing so for r1 as well would
        // remove r2 again.
        for (const char* id : {"r2", "r1"})
            addMeeting({{QStringLiteral("id"), QString::fromLatin1(id)},
                        {QStringLiteral("durationSec"), 45},
                        {QStringLiteral("recordingUrl"), QStringLiteral("/__files__/rec/") + QString::fromLatin1(id)},
                        {QStringLiteral("participants"), QJsonArray{}},
                        {QStringLiteral("status"), QStringLiteral("done")}},
                       QByteArray(id) == "r2");
        // This record takes the other branches of the card: processing, already with a transcript,
        // and with an empty URL.
        server_.request("POST", QStringLiteral("/__test__/meetings"),
                        {{QStringLiteral("userId"), w_->me.userId},
                         {QStringLiteral("meeting"),
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("r0")},
                                      {QStringLiteral("status"), QStringLiteral("processing")},
                                      {QStringLiteral("hasTranscript"), true},
                                      {QStringLiteral("recordingUrl"), QString()}}}});
        auto* screen = open<MeetingRecordingsScreen>();
        QVERIFY(w_->settle([screen] { return screen->view() == MeetingRecordingsScreen::View::Filled; }));
        FakeCallRecordingPlayer* player = w_->players.last();
        RecordingControls* first = screen->controlsOf(QStringLiteral("r1"));
        // r0 has no URL and therefore no player row, so the lookup returns null.
        QVERIFY(first && screen->controlsOf(QStringLiteral("r2")) && !screen->controlsOf(QStringLiteral("r0")));
        first->playButton()->click();
        player->report(CallRecordingPlayer::State::Playing, 3000, 45000);
        QCOMPARE(first->positionText(), QStringLiteral("00:03"));
        screen->controlsOf(QStringLiteral("r2"))->playButton()->click();
        // Switching stops r1 before r2 starts and then sets the rate again. Only the last three
        // calls are compared, as the earlier ones belong to r1.
        QCOMPARE(player->calls.mid(player->calls.size() - 3),
                 (QStringList{QStringLiteral("stop"), QStringLiteral("play ") + fileUrl(QStringLiteral("r2")),
                              QStringLiteral("rate 1")}));
        // The row of r1 gets position and length 0, shown as 00:00 and as no length at all.
        QCOMPARE(first->positionText(), QStringLiteral("00:00"));
        QCOMPARE(first->lengthText(), QString());
        player->finish();
        QVERIFY(!screen->currentId());
        // The processing item: no player, the indicator, no transcript button.
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("recordingUnavailable")).size(), 1);
        QCOMPARE(screen->findChildren<QWidget*>(QStringLiteral("recordingProcessing")).size(), 1);
        // r1 and r2 are done and have no transcript, so both offer the button; r0 does not.
        QCOMPARE(screen->findChildren<QPushButton*>(QStringLiteral("transcribeButton")).size(), 2);
        // r1 was added between the other two, so it has index 1 whether the list runs in the order
        // of adding or in reverse. Its empty participant list leaves the label with nothing after
        // it.
        const QString text = screen->shareTextOf(screen->items().at(1));
        QVERIFY2(text.contains(QStringLiteral("\nParticipants: \n\n") + fileUrl(QStringLiteral("r1"))),
                 qPrintable(text));
    }

    // Checks that the list is fetched again every 15 seconds while a summary is processing, and
    // that this stops once it is done or the page is left.
    void summariesPollWhileProcessing()
    {
        addMeeting({{QStringLiteral("id"), QStringLiteral("s1")},
                    {QStringLiteral("status"), QStringLiteral("processing")},
                    {QStringLiteral("summary"), QString(121, QLatin1Char('a'))},
                    {QStringLiteral("actionItemsCount"), 3}},
                   true);
        server_.clearJournal();
        auto* screen = open<MeetingSummariesScreen>();
        QVERIFY(w_->settle([screen] { return screen->view() == MeetingSummariesScreen::View::Filled; }, false));
        QCOMPARE(gets(QStringLiteral("/voice/meetings")), 1);
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("summaryTranscribing")));
        // The record already has three action items, but their number is not shown while it is
        // processing.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("summaryTasks")));
        screen->open(screen->items().first());
        QCOMPARE(pages_->currentWidget(), screen);  // a processing card does not open
        // Each round checks both sides of the interval: after 14 seconds the count is unchanged,
        // and one second later it has risen by one. Waiting for Filled lets the answer arrive
        // before the clock moves again.
        for (int n = 2; n <= 3; ++n) {
            w_->clock.advance(14s);
            w_->drain(100);
            QCOMPARE(gets(QStringLiteral("/voice/meetings")), n - 1);
            w_->clock.advance(1s);
            QVERIFY(w_->settle([this, n] { return gets(QStringLiteral("/voice/meetings")) == n; }, false));
            QVERIFY(w_->settle([screen] { return screen->view() == MeetingSummariesScreen::View::Filled; }, false));
        }
        // The record is finished on the server, but the screen learns of it only through the poll
        // that is already due, which makes the fourth request. As nothing is processing after
        // that, 45 more seconds, three intervals, bring no fifth one.
        server_.request("POST", QStringLiteral("/__test__/meetings/s1/finish"),
                        {{QStringLiteral("summary"), QString(121, QLatin1Char('a'))}});
        w_->clock.advance(15s);
        QVERIFY(w_->settle([this] { return gets(QStringLiteral("/voice/meetings")) == 4; }, false));
        QVERIFY(w_->settle([screen] { return screen->view() == MeetingSummariesScreen::View::Filled; }, false));
        QVERIFY(!screen->repollPending());
        w_->clock.advance(45s);
        w_->drain(200);
        QCOMPARE(gets(QStringLiteral("/voice/meetings")), 4);
        // The summary has 121 characters, one more than the preview shows, so it is cut to 120 and
        // gets the dots.
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("summaryPreview"))->text(),
                 QString(120, QLatin1Char('a')) + QStringLiteral("..."));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("summaryTasks"))->text(), QStringLiteral("3 tasks"));

        // Leaving the page while a poll waits cancels it.
        addMeeting(
            {{QStringLiteral("id"), QStringLiteral("s2")}, {QStringLiteral("status"), QStringLiteral("processing")}});
        screen->load();
        QVERIFY(w_->settle([screen] { return screen->repollPending(); }, false));
        pages_->pop();
        w_->drain(50);
        // Counted after the pop and a short drain, so that only a poll surviving the page could
        // raise the number.
        const int before = gets(QStringLiteral("/voice/meetings"));
        w_->clock.advance(45s);
        w_->drain(200);
        QCOMPARE(gets(QStringLiteral("/voice/meetings")), before);
    }

    // Checks the sections of a summary against partly malformed lists, and the share text before
    // and after the record has loaded.
    void summaryDetailSectionsAndShare()
    {
        // One character over the 200 that the share text keeps, so the cut and the dots appear.
        const QString summary = QString(201, QLatin1Char('s'));
        // The id contains a slash to check that it reaches both the request and the link intact.
        // The number in keyPoints, the action item without a text and the decisions given as a
        // string test how unexpected types are handled.
        addMeeting({{QStringLiteral("id"), QStringLiteral("m/1")},
                    {QStringLiteral("summary"), summary},
                    {QStringLiteral("keyPoints"), QJsonArray{QStringLiteral("one"), 2}},
                    {QStringLiteral("actionItems"),
                     QJsonArray{QStringLiteral("Book a room"),
                                QJsonObject{{QStringLiteral("assignee"), QStringLiteral("Anna")}}}},
                    {QStringLiteral("decisions"), QStringLiteral("not a list")},
                    {QStringLiteral("transcript"), QStringLiteral("A: hi")}});
        server_.scriptAnswer(QStringLiteral("/voice/meetings/m/1"), 500);
        auto* screen = open<MeetingSummaryDetailScreen>(QStringLiteral("m/1"));
        // Before the record is there (and after a failure), the link alone.
        QCOMPARE(screen->shareText(), QStringLiteral("https://zorva.example/meeting/m/1"));
        QVERIFY(w_->settle([screen] { return screen->view() == MeetingSummaryDetailScreen::View::Failed; }));
        delete screen;
        // The scripted 500 was used up by the first screen, so this one receives the real record.
        screen = open<MeetingSummaryDetailScreen>(QStringLiteral("m/1"));
        QVERIFY(w_->settle([screen] { return screen->view() == MeetingSummaryDetailScreen::View::Loaded; }));
        QCOMPARE(screen->shareText(),
                 QStringLiteral("Meeting summary:\n") + QString(200, QLatin1Char('s'))
                     + QStringLiteral("...\n\nhttps://zorva.example/meeting/m/1"));
        QStringList tasks;
        for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("taskText")))
            tasks << l->text();
        // An action item without a text still gets its row, with an empty label, and its assignee
        // is shown. The number among the key points is skipped, and decisions that are not a list
        // give no rows.
        QCOMPARE(tasks, (QStringList{QStringLiteral("Book a room"), QString()}));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("taskAssignee"))->text(),
                 QStringLiteral("Assigned to: Anna"));
        QCOMPARE(screen->findChildren<QLabel*>(QStringLiteral("keyPoint")).size(), 1);
        QVERIFY(screen->findChildren<QLabel*>(QStringLiteral("decision")).isEmpty());
        auto* transcript = screen->findChild<QLabel*>(QStringLiteral("transcriptText"));
        // The label exists from the start and is only hidden. isHidden() looks at the label's own
        // flag, so the result does not depend on whether its parents are on screen.
        QVERIFY(transcript && transcript->isHidden());
        screen->findChild<QToolButton*>(QStringLiteral("transcriptToggle"))->click();
        QVERIFY(!transcript->isHidden());
        screen->share();
        QCOMPARE(w_->sharedTexts.last(), screen->shareText());
    }
};

// Supplies main() and runs the private slots as tests, with init() and cleanup() around each. The
// moc include below is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(MeetingScreensTest)
#include "meeting_screens_test.moc"
