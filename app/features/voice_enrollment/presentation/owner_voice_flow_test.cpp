/*
 * Drives the owner-voice row and its recording sheet end to end against a local dev server, with a
 * fake clock and a replayed microphone in place of real time and sound. Each test builds its own
 * TileRig, which signs in a new user, shows the row and hands it the fake devices. Recording time
 * moves when a test calls advanceSeconds, while HTTP answers arrive in real time, so their effects
 * are awaited with the QTRY macros. Results are checked on both sides: in the widgets and state
 * holder, and in the server's request journal and stored voice record.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/foreign_text.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/voice_enrollment/data/voice_enrollment_remote.h"
#include "app/features/voice_enrollment/data/voice_enrollment_repository_impl.h"
#include "app/features/voice_enrollment/presentation/owner_enrollment_sheet.h"
#include "app/features/voice_enrollment/presentation/owner_voice_tile.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include <cmath>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Shared by the tests that read the row in English; the Russian screenshot run compares its own
// literals.
const QString kNotEnrolled = QStringLiteral("Not enrolled — the assistant answers any voice");
const QString kEnrolled = QStringLiteral("Enrolled — the assistant reacts to your voice only");

// `seconds` of a spoken-level 220 Hz tone at 24 kHz, the test microphone's format.
QByteArray tone(int seconds)
{
    // Two bytes per 16-bit sample: tone(25) gives 25 × 24,000 × 2 = 1,200,000 bytes. The buffer
    // may start uninitialized because the loop writes every sample.
    QByteArray pcm(seconds * 24000 * 2, Qt::Uninitialized);
    for (int i = 0; i < seconds * 24000; ++i)
        qToLittleEndian<qint16>(qint16(6000 * std::sin(2 * M_PI * 220 * i / 24000.0)), pcm.data() + 2 * i);
    return pcm;
}

// The owner-voice row in a window, over the real data layer and the dev server as a new user; the
// recorder writes what the replaying microphone hears, on the fake clock.
struct TileRig {
    // Members are destroyed in reverse order, so the window and the row in it go before the
    // recorder, clock, repository and server they use. Keep the window declared after those.
    DevServer server;
    FakeClock clock;
    std::unique_ptr<RestClientFixture> rest;
    std::shared_ptr<VoiceEnrollmentRepositoryImpl> repository;
    // 25 seconds of sound outlast the 21 ticks of one full recording, so the tone does not run out
    // while a sample is being taken.
    ReplayingMicrophone microphone{clock, tone(25)};
    MicrophoneAudioRecorder recorder{microphone};
    QTemporaryDir temp;
    std::unique_ptr<QWidget> window;
    // Not owned here: the row lives in the window's widget tree. It is null until start() has
    // succeeded.
    OwnerVoiceTile* tile = nullptr;
    QString userId;

    // `prepare` scripts the server before the row makes its first call.
    bool start(const QString& language = QStringLiteral("en"), const std::function<void(DevServer&)>& prepare = {})
    {
        // False means that the environment failed, with no server or no temporary directory.
        // Nothing after this point has been built then, so callers must stop, which they do
        // through QVERIFY.
        if (!server.start() || !temp.isValid())
            return false;
        // The row sends its status check from its constructor, so an answer scripted after start()
        // returns could come too late for that first call.
        if (prepare)
            prepare(server);
        rest = std::make_unique<RestClientFixture>(server.baseUrl().toString(), clock);
        const DevServer::Tokens tokens = server.mintTokens();
        userId = tokens.userId;
        // The token has to be in place before the row exists, because its first request already
        // goes out under this user.
        rest->tokens->access = tokens.accessToken;
        repository = std::make_shared<VoiceEnrollmentRepositoryImpl>(
            std::make_shared<VoiceEnrollmentRemote>(rest->dio->rawClient(), clock));
        window = std::make_unique<QWidget>();
        window->resize(720, 640);
        auto* layout = new QVBoxLayout(window.get());
        // services() hands out a factory that uses the repository, and the row calls it while
        // being constructed, so the repository must be set by now.
        tile = new OwnerVoiceTile(language, services());
        layout->addWidget(new GlassCard(tile, QMargins(4, 4, 4, 4), window.get()));
        layout->addStretch();
        window->show();
        return true;
    }

    OwnerVoiceTile::Services services()
    {
        OwnerVoiceTile::Services s;
        // The lambda captures the rig itself, so the rig must stay where it is for as long as the
        // row may use the factory.
        s.makeBloc = [this] { return std::make_shared<VoiceEnrollmentBloc>(repository); };
        s.sheet.recorder = &recorder;
        s.sheet.clock = &clock;
        s.sheet.tempFiles = PrivateTempFiles(privateRoot());
        return s;
    }
    // Only a path: the rig does not create this subdirectory. The permissions the tests read there
    // are therefore those given by the code that makes it.
    QString privateRoot() const { return temp.filePath(QStringLiteral("private")); }

    OwnerEnrollmentSheet* sheet() const
    {
        // Null while no sheet is open, so tests check it before use when opening is itself in
        // question.
        return tile->sheet() ? qobject_cast<OwnerEnrollmentSheet*>(tile->sheet()->content()) : nullptr;
    }
    // Counts requests the server received, which shows calls that left no trace in the row.
    int statusCalls() { return int(server.journal("/voice-gate/owner-status").size()); }
    int enrollCalls() { return int(server.journal("/voice-gate/enroll").size()); }
    // Asks the server for what it holds on this user, independently of what the widgets claim.
    QJsonObject gate() { return server.request("GET", "/__test__/voice-gate?userId=" + userId).json(); }

    void advanceSeconds(int seconds)
    {
        // Moves in one-second steps and lets queued events run after each, so a tick's follow-up
        // work is done before the next one. A single jump of 21 seconds would not give that work
        // its turn.
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
    }
    // Opens the sheet from a checked row and starts a recording.
    bool openAndRecord()
    {
        // The row is disabled while its status check runs, and click() does nothing on a disabled
        // button.
        if (!QTest::qWaitFor([this] { return tile->isEnabled(); }))
            return false;
        tile->click();
        // An enrolled row answers a click with the delete dialog instead of the sheet, so this
        // helper fails for a user who is already enrolled.
        if (!sheet())
            return false;
        sheet()->micButton()->click();
        // Read straight after the click with no waiting: the recording is expected to start within
        // the click itself.
        return recorder.isRecording();
    }
};

}  // namespace

class OwnerVoiceFlowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

    // A new user: not enrolled; a recording uploads a 16 kHz mono WAV as "enroll.wav" after 21
    // seconds, the sheet closes on success, the row reads enrolled and the sample is gone; deleting
    // goes through "Checking…" to not enrolled without a status call.
    void newUserEnrolsAndDeletes()
    {
        TileRig rig;
        QVERIFY(rig.start());
        // Read before any wait, so the server's answer has not been handled yet and the row still
        // shows the check begun by its constructor.
        QCOMPARE(rig.tile->subtitle(), QStringLiteral("Checking…"));
        QVERIFY(!rig.tile->isEnabled());
        QTRY_COMPARE(rig.tile->subtitle(), kNotEnrolled);
        QCOMPARE(rig.statusCalls(), 1);
        QCOMPARE(rig.tile->title(), QStringLiteral("Owner voice"));

        QVERIFY(rig.openAndRecord());
        // The row and its sheet speak English to an English reader.
        QCOMPARE(testing::foreignTexts(rig.window.get()), QStringList{});
        QCOMPARE(testing::foreignTexts(rig.tile->sheet()), QStringList{});
        const QString path = rig.sheet()->recordingPath();
        QVERIFY(QFile::exists(path));
        // A fresh, unguessable name in the private directory, never the shared temporary folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(rig.privateRoot()).absoluteFilePath());
        QVERIFY(
            QRegularExpression(R"(^owner_enroll_\d+_[0-9a-f]{32}\.wav$)").match(QFileInfo(path).fileName()).hasMatch());
        QCOMPARE(QFile::permissions(rig.privateRoot()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The tone is 24 kHz, yet the recorder must have been asked for 16,000 Hz; the upload's
        // own header is checked against the same figure further down.
        QCOMPARE(rig.recorder.lastFormat().sampleRate, 16000);
        QCOMPARE(rig.recorder.lastFormat().channelCount, 1);
        QVERIFY(std::holds_alternative<EnrollmentRecording>(rig.tile->bloc().state()));

        rig.advanceSeconds(20);
        // The 20th tick fills the count but does not stop the recording. Together with the zero
        // uploads below, this pins the stop to the 21st tick.
        QCOMPARE(rig.sheet()->blockText(), QStringLiteral("20 / 20 s"));
        QVERIFY(rig.recorder.isRecording());
        QCOMPARE(rig.enrollCalls(), 0);
        rig.advanceSeconds(1);
        QVERIFY(!rig.recorder.isRecording());
        // The stop is immediate on the fake clock, but the upload is a real request and needs
        // waiting for.
        QTRY_COMPARE(rig.enrollCalls(), 1);

        QTRY_VERIFY(rig.tile->sheet() == nullptr);
        QTRY_COMPARE(rig.tile->subtitle(), kEnrolled);
        QVERIFY(!QFile::exists(path));
        const QJsonObject upload = rig.gate()["lastUpload"].toObject();
        QCOMPARE(upload["fileName"].toString(), QStringLiteral("enroll.wav"));
        QCOMPARE(upload["sampleRate"].toInt(), 16000);
        QCOMPARE(upload["channels"].toInt(), 1);
        // 21 fake seconds were recorded; the bound of 20.5 proves that the last second is in the
        // sample without demanding an exact length.
        QVERIFY2(upload["seconds"].toDouble() > 20.5, qPrintable(QString::number(upload["seconds"].toDouble())));
        QVERIFY(!rig.gate()["owner"].isNull());
        // The row checked again once the sheet had closed.
        QCOMPARE(rig.statusCalls(), 2);
        QVERIFY(rig.tile->deleteButton()->isVisibleTo(rig.tile));

        rig.tile->deleteButton()->click();
        // The dialog is the topmost overlay in the row's window. The cast gives null if anything
        // else is on top, which the next line catches.
        auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(rig.window.get()));
        QVERIFY(dialog);
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Delete"));
        dialog->confirm();
        // Deleting passes through the loading state, which the row words just like a status check.
        // The unchanged call count below tells the two apart.
        QTRY_COMPARE(rig.tile->subtitle(), QStringLiteral("Checking…"));
        QTRY_COMPARE(rig.tile->subtitle(), kNotEnrolled);
        QCOMPARE(rig.statusCalls(), 2);
        QVERIFY(rig.gate()["owner"].isNull());
    }

    // The count shows up to 20 and holds it for one more second; the 21st tick stops and submits.
    void countsTicksOnTheClock_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");  // empty: the recording has stopped
        // The rows sit on both sides of each edge: 0 and 1 for the start, 19 and 20 for the full
        // count, 21 for the stop.
        QTest::newRow("start") << 0 << "0 / 20 s";
        QTest::newRow("1 s") << 1 << "1 / 20 s";
        QTest::newRow("19 s") << 19 << "19 / 20 s";
        QTest::newRow("20 s") << 20 << "20 / 20 s";
        QTest::newRow("21st tick") << 21 << "";
    }
    void countsTicksOnTheClock()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        TileRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openAndRecord());
        rig.advanceSeconds(seconds);
        // An empty text stands for a stopped recording, so one column gives both the label and the
        // expected recorder state.
        QCOMPARE(rig.recorder.isRecording(), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(rig.sheet()->blockText(), shown);
            QCOMPARE(rig.sheet()->elapsedSeconds(), seconds);
        } else {
            // After the stop the sheet may change or close at any moment, so the single upload is
            // checked rather than the label.
            QTRY_COMPARE(rig.enrollCalls(), 1);
        }
    }

    // Faults around the sheet. Each leaves no sample behind and never crashes.
    void closingDuringARecordingDeletesItAndSubmitsNothing()
    {
        TileRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openAndRecord());
        const QString path = rig.sheet()->recordingPath();
        rig.advanceSeconds(5);
        // Closes the overlay itself rather than pressing Cancel, so the clean-up has to come from
        // the sheet going away.
        rig.tile->sheet()->close();  // dismissed from outside
        QTRY_VERIFY(rig.tile->sheet() == nullptr);
        QVERIFY(!rig.recorder.isRecording());
        QVERIFY(!QFile::exists(path));
        // Looks at the whole directory as well as the known path, so a leftover under another name
        // would also fail.
        QVERIFY(QDir(rig.privateRoot()).isEmpty());
        // 5 + 30 seconds is well past the 21st tick: a timer that outlived the sheet would have
        // submitted by now.
        rig.advanceSeconds(30);
        QCOMPARE(rig.enrollCalls(), 0);
        // The row checks again after every close, whatever the outcome: one call from its
        // constructor and one from here.
        QTRY_COMPARE(rig.statusCalls(), 2);
        QTRY_COMPARE(rig.tile->subtitle(), kNotEnrolled);
    }

    void aRefusedUploadShowsTheErrorAndDeletesTheSample()
    {
        TileRig rig;
        QVERIFY(rig.start());
        // Only the enroll path is scripted; the status check still gets its normal answer, which
        // the row needs before the sheet can be opened.
        rig.server.scriptAnswer("/voice-gate/enroll", 503, QJsonObject{{"message", "busy"}});
        QVERIFY(rig.openAndRecord());
        const QString path = rig.sheet()->recordingPath();
        rig.advanceSeconds(21);
        // Only the beginning is compared, because the rest of the message carries details of the
        // failure that this test does not fix.
        QTRY_VERIFY(rig.sheet()->blockText().startsWith(QStringLiteral("Error: HttpFailure(badResponse")));
        QVERIFY(!rig.sheet()->micButton()->isVisibleTo(rig.sheet()));
        QVERIFY(!QFile::exists(path));
        rig.sheet()->cancelButton()->click();
        QTRY_VERIFY(rig.tile->sheet() == nullptr);
        // The failed upload left the holder in its failed state. The check started by closing the
        // sheet replaces that with the server's answer.
        QTRY_COMPARE(rig.tile->subtitle(), kNotEnrolled);
    }

    // A quiet room: the server does not confirm; the sheet stays with the microphone offered again.
    void anUnconfirmedEnrolmentKeepsTheSheetOpen()
    {
        TileRig rig;
        QVERIFY(rig.start());
        // Replaces the tone with no samples at all, before the recording starts.
        rig.microphone.setPcm({});
        QVERIFY(rig.openAndRecord());
        const QString path = rig.sheet()->recordingPath();
        rig.advanceSeconds(21);
        QTRY_VERIFY(std::holds_alternative<EnrollmentNotEnrolled>(rig.tile->bloc().state()));
        QVERIFY(rig.sheet());
        QVERIFY(rig.sheet()->micButton()->isVisibleTo(rig.sheet()));
        // Shows that an upload did arrive and was judged soundless, so the missing confirmation is
        // not just a request that was never sent.
        QCOMPARE(rig.gate()["lastUpload"].toObject()["soundSeconds"].toDouble(), 0.0);
        QVERIFY(!QFile::exists(path));
        // A second recording may start now.
        rig.sheet()->micButton()->click();
        QVERIFY(rig.recorder.isRecording());
        // Two starts in one sheet: the limit is one recording at a time, not one per sheet.
        QCOMPARE(rig.recorder.starts(), 2);
    }

    void onlyOneRecordingStarts()
    {
        TileRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openAndRecord());
        // Tries both ways in, the public method and the button, while the first recording is
        // running.
        rig.sheet()->startRecording();
        rig.sheet()->micButton()->click();
        QCOMPARE(rig.recorder.starts(), 1);
        // A refused start must not leave a file either, so exactly one sample may exist.
        QCOMPARE(QDir(rig.privateRoot()).entryList(QDir::Files).size(), 1);
    }

    void withoutAMicrophoneNothingStarts()
    {
        TileRig rig;
        QVERIFY(rig.start());
        // The device goes away before the sheet opens; the status check does not depend on it, so
        // the row still becomes enabled.
        rig.recorder.setInputDevice(false);
        QTRY_VERIFY(rig.tile->isEnabled());
        rig.tile->click();
        QVERIFY(rig.sheet());
        rig.sheet()->micButton()->click();
        TransientBar* bar = TransientBar::current(rig.window.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Microphone not allowed"));
        QCOMPARE(bar->duration(), 4000ms);
        QCOMPARE(rig.recorder.starts(), 0);
        QVERIFY(rig.sheet()->micButton()->isVisibleTo(rig.sheet()));
        // The holder must not have entered its recording state, or the sheet would be stuck
        // without a recorder running.
        QVERIFY(std::holds_alternative<EnrollmentNotEnrolled>(rig.tile->bloc().state()));
    }

    // A failed check: the row and its sheet say so in the row's language (English for one the
    // table lacks), and the sheet shows the failure without a microphone button.
    void aFailedCheckOpensTheSheetWithTheFailure_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("failurePrefix");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Status check failed"
                            << "Error: "
                            << "Owner voice";
        QTest::newRow("ru") << "ru"
                            << "Ошибка проверки статуса"
                            << "Ошибка: "
                            << "Голос владельца";
        QTest::newRow("ar") << "ar"
                            << "تعذّر التحقق من الحالة"
                            << "خطأ: "
                            << "صوت المالك";
        // "xx" is not in the text table, so the row and the sheet must both fall back to English.
        QTest::newRow("unknown language") << "xx"
                                          << "Status check failed"
                                          << "Error: "
                                          << "Owner voice";
    }
    void aFailedCheckOpensTheSheetWithTheFailure()
    {
        QFETCH(QString, language);
        QFETCH(QString, subtitle);
        QFETCH(QString, failurePrefix);
        QFETCH(QString, title);
        TileRig rig;
        // Scripted through `prepare` so that the very first check fails; the row starts it inside
        // start().
        QVERIFY(rig.start(
            language, [](DevServer& server) { server.scriptAnswer("/voice-gate/owner-status", 404, QJsonObject{}); }));
        QTRY_COMPARE(rig.tile->subtitle(), subtitle);
        // A failed row stays clickable and opens the sheet, which then shows the holder's failure,
        // status code included.
        rig.tile->click();
        QVERIFY(rig.sheet());
        QVERIFY(rig.sheet()->blockText().startsWith(failurePrefix));
        QVERIFY(rig.sheet()->blockText().contains(QStringLiteral("404")));
        QVERIFY(!rig.sheet()->micButton()->isVisibleTo(rig.sheet()));
        QCOMPARE(rig.tile->title(), title);
    }

    // ZORVA_SCREENSHOTS=1 saves the row's states and the sheet in both themes under
    // /tmp/owner_voice_<what>_<theme>.png.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only on request");
        TileRig rig;
        QVERIFY(rig.start(QStringLiteral("ru")));
        // Saves one picture per theme and leaves the window in the dark one. The 400 ms are real
        // time, for the theme change to settle before the grab.
        auto snap = [&rig](const QString& what) {
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                ThemeController::attach(rig.window.get(), mode);
                QTest::qWait(400);
                rig.window->grab().save(QStringLiteral("/tmp/owner_voice_%1_%2.png")
                                            .arg(what, mode == ThemeMode::Light ? "light" : "dark"));
            }
        };
        // The held answer keeps the row checking while it is photographed: 100 ms below plus two
        // waits of 400 ms make 900 ms.
        rig.server.delayAnswer("/voice-gate/owner-status", 3000, 1);
        rig.tile->bloc().add(EnrollmentCheck{});
        QTest::qWait(100);
        snap(QStringLiteral("checking"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tile->isEnabled(), true, 6000);
        snap(QStringLiteral("not_enrolled"));
        rig.tile->click();
        snap(QStringLiteral("sheet"));
        rig.recorder.setInputDevice(false);
        rig.sheet()->micButton()->click();
        snap(QStringLiteral("sheet_no_microphone"));
        // The microphone has to be back before the next click, or the recording pictures would
        // have nothing to show.
        rig.recorder.setInputDevice(true);
        rig.advanceSeconds(5);
        rig.sheet()->micButton()->click();
        rig.advanceSeconds(7);
        snap(QStringLiteral("sheet_recording"));
        rig.server.delayAnswer("/voice-gate/enroll", 3000, 1);
        // 7 + 14 = 21 ticks, so this step ends the recording and starts the delayed upload.
        rig.advanceSeconds(14);
        QTRY_VERIFY(std::holds_alternative<EnrollmentSubmitting>(rig.tile->bloc().state()));
        snap(QStringLiteral("sheet_submitting"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tile->subtitle(),
                                  QStringLiteral("Записан — ассистент реагирует только на ваш голос"), 8000);
        QTRY_VERIFY(rig.tile->sheet() == nullptr);
        snap(QStringLiteral("enrolled"));
        rig.tile->deleteButton()->click();
        snap(QStringLiteral("delete_dialog"));
        // Cancelling keeps the voice enrolled; the failure below then comes from the scripted
        // status answer alone.
        qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(rig.window.get()))->cancel();
        rig.server.scriptAnswer("/voice-gate/owner-status", 500, QJsonObject{});
        rig.tile->bloc().add(EnrollmentCheck{});
        QTRY_COMPARE(rig.tile->subtitle(), QStringLiteral("Ошибка проверки статуса"));
        QTest::qWait(300);
        snap(QStringLiteral("failed"));
        rig.tile->click();
        snap(QStringLiteral("sheet_failed"));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its moc output must be included at the end
// for the program to link.
QTEST_MAIN(OwnerVoiceFlowTest)
#include "owner_voice_flow_test.moc"
