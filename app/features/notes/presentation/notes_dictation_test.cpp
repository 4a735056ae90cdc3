/*
 * Tests the dictation through a real notes screen talking to a local `DevServer`, with a recorded
 * microphone, a fake player and a clock that the tests advance by hand. `init` builds a fresh
 * world and host widget for each test, then `open` puts the screen into them with the fakes wired
 * in. A test scripts the server first, clicks the dictation button, and checks both the widgets
 * and the frames the server recorded. Smaller data-driven tests check the script helpers and the
 * WAV header without a screen.
 */
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/voice/voice_client_events.h"
#include "app/core/voice/voice_pcm.h"
#include "app/features/notes/data/dictation_remote_data_source.h"
#include "app/features/notes/data/notes_dictation_script.h"
#include "app/features/notes/notes_test_support.h"
#include "app/features/notes/presentation/note_card_delegate.h"
#include "app/features/notes/presentation/notes_dictation.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_screen.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtEndian>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;
namespace nd = zorva::notes_dictation;

namespace {

// 2026-03-01 12:00 UTC, the notes world's start: 15:00 in Moscow.
const QTimeZone kDictationZone("Europe/Moscow");

// Text that isn't a JSON object gives an empty object, so a broken string shows up as a failed
// comparison.
QJsonObject dictationJson(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The header of a 24 kHz mono 16-bit WAV holding `pcmBytes`, field by field.
void compareDictationWav(const QByteArray& wav, quint32 pcmBytes)
{
    // Guards the fixed offsets read below. A failed check returns from this helper only, and the
    // calling test runs on although it is marked as failed.
    QVERIFY(wav.size() >= kWavHeaderSize);
    const auto* d = reinterpret_cast<const uchar*>(wav.constData());
    QCOMPARE(wav.mid(0, 4), QByteArray("RIFF"));
    // The RIFF size leaves out its own eight leading bytes: 44 of header less 8 is 36, so 24000
    // bytes of PCM give 24036.
    QCOMPARE(qFromLittleEndian<quint32>(d + 4), pcmBytes + 36);
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint32>(d + 16), 16u);
    QCOMPARE(qFromLittleEndian<quint16>(d + 20), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(d + 22), quint16(1));
    QCOMPARE(qFromLittleEndian<quint32>(d + 24), 24000u);
    // Bytes per second: 24000 samples of one channel at 2 bytes each. The block size below is the
    // same 2 bytes for one sample.
    QCOMPARE(qFromLittleEndian<quint32>(d + 28), 48000u);
    QCOMPARE(qFromLittleEndian<quint16>(d + 32), quint16(2));
    QCOMPARE(qFromLittleEndian<quint16>(d + 34), quint16(16));
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(d + 40), pcmBytes);
    QCOMPARE(quint32(wav.size()), pcmBytes + 44);
}

}  // namespace

// One server serves the whole class; everything else is rebuilt for each test. The fakes read
// `token_` and `microphoneAvailable_` when they are called, so a test can change them to stage a
// failure.
class NotesDictationTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<NotesWorld> w_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<QTemporaryDir> temp_;
    // `mic_` and `player_` only observe objects whose ownership the factories hand over. They are
    // null until a factory has run and must not be used after the screen is deleted.
    ReplayingMicrophone* mic_ = nullptr;
    ClockReplyPlayer* player_ = nullptr;
    // Each value passed to the speaker callback, in order, recorded even though the callback then
    // throws.
    QList<bool> speaker_;
    std::optional<QString> token_;
    bool microphoneAvailable_ = true;

    // Builds and shows the screen inside `host_`, which owns it. Whatever makes a start fail in
    // the microphone factory has to be set before this call.
    NotesScreen* open(const QString& language = QStringLiteral("en"))
    {
        NotesScreen::Services s;
        s.repository = w_->repo.get();
        s.drain = [this]() -> QCoro::Task<> { co_await w_->replay->drain(); };
        NotesDictationServices& d = s.dictation;
        // Reads `token_` at the time of the call, so a cleared token looks like a signed-out user.
        d.accessToken = [this]() -> QCoro::Task<std::optional<QString>> { co_return token_; };
        d.remote = std::make_shared<DictationRemoteDataSource>(*w_->dio);
        d.makeMicrophone = [this]() -> std::unique_ptr<PcmMicrophone> {
            // A recorded voice: a second of a loud square wave, then the quiet of the room.
            QByteArray pcm;
            for (int i = 0; i < 24000; ++i) {
                // The sign flips every 24 samples, which is 1 ms at 24 kHz, so a full wave takes 2
                // ms and the tone is 500 Hz.
                const qint16 sample = (i / 24) % 2 ? 6000 : -6000;
                pcm.append(reinterpret_cast<const char*>(&sample), 2);
            }
            QFile file(temp_->filePath("voice.pcm"));
            if (file.open(QIODevice::WriteOnly))
                file.write(pcm);
            file.close();
            auto mic =
                std::make_unique<ReplayingMicrophone>(*w_->clock, ReplayingMicrophone::readPcmFile(file.fileName()));
            mic->setDeviceAvailable(microphoneAvailable_);
            // Taken before the return gives the microphone away; the later checks on starts and
            // running state go through this pointer.
            mic_ = mic.get();
            return mic;
        };
        d.makePlayer = [this]() -> std::unique_ptr<ReplyPlayer> {
            auto player = std::make_unique<ClockReplyPlayer>(*w_->clock);
            player_ = player.get();
            return player;
        };
        // Throws after recording the value, so every session in these tests also shows that a
        // failing speaker route doesn't stop the dictation.
        d.setSpeaker = [this](bool on) {
            speaker_ << on;
            throw std::runtime_error("MissingPluginException");
        };
        d.baseUrl = server_.baseUrl();
        d.tempRoot = temp_->filePath("private");
        // The session, microphone and player all share this clock, so recording and playback move
        // together when `advance` steps it.
        d.clock = w_->clock.get();
        d.timeZone = kDictationZone;
        auto* screen = new NotesScreen(std::move(s), host_.get());
        (new LocalizationScope(host_.get()))->setLocale(language);
        host_->layout()->addWidget(screen);
        // The visibility checks need a shown host, because a child of a hidden parent reports
        // itself as not visible.
        host_->show();
        QCoreApplication::processEvents();
        return screen;
    }

    // Gives a null string while no bar is shown, which lets a test poll with `startsWith` until
    // one appears.
    static QString barText(QWidget* anchor)
    {
        TransientBar* bar = TransientBar::current(anchor);
        return bar ? bar->text() : QString();
    }

    // The client frames of the voice journal, in order.
    QList<QJsonObject> clientFrames()
    {
        QList<QJsonObject> frames;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject object = entry.toObject();
            // "in" is the direction seen from the server, so these are the frames the app sent.
            if (object.value("direction").toString() == "in")
                frames << object.value("frame").toObject();
        }
        return frames;
    }

    // The "output" the model got for `callId`, parsed.
    QJsonObject outputFor(const QString& callId)
    {
        // The first matching frame wins. With no match the result is an empty object, so callers
        // can poll until the output arrives.
        for (const QJsonObject& frame : clientFrames()) {
            const QJsonObject item = frame.value("item").toObject();
            if (item.value("type").toString() == "function_call_output" && item.value("call_id").toString() == callId)
                return QJsonDocument::fromJson(item.value("output").toString().toUtf8()).object();
        }
        return {};
    }

    // Scripts the server's side of a dictation, so it has to run before the button is clicked.
    void armDictation(const QJsonObject& body)
    {
        QCOMPARE(server_.request("POST", "/__test__/voice/dictation", body).status, 200);
    }

    // Moves in 20 ms steps and runs the event loop after each, so that queued work is handled
    // between steps and not after one big jump. A total that isn't a multiple of 20 is rounded up:
    // 50 ms takes three steps, 60 ms.
    void advance(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 20ms) {
            w_->clock->advance(20ms);
            QCoreApplication::processEvents();
        }
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // Comes first, because the server is shared and the new world is built on it; the previous
        // test's sockets must be gone by then.
        server_.resetWhenSocketsClosed();
        w_ = std::make_unique<NotesWorld>(server_);
        temp_ = std::make_unique<QTemporaryDir>();
        host_ = std::make_unique<QWidget>();
        host_->resize(700, 760);
        // `open` adds the screen to `host_->layout()`, so the layout has to exist before it.
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), ThemeMode::Light);
        mic_ = nullptr;
        player_ = nullptr;
        speaker_.clear();
        token_ = w_->me.accessToken;
        microphoneAvailable_ = true;
    }
    // The host goes first: the screen inside it holds plain pointers to the repository and the
    // clock that `w_` owns.
    void cleanup()
    {
        host_.reset();
        w_.reset();
    }

    // The expected endings have no closing bracket; in the full instructions it follows the label.
    // St John's is at -3:30 in winter and must give -3, where rounding down would give -4.
    void zoneLabelKeepsWholeHours_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("offset");
        QTest::newRow("Moscow") << QByteArray("Europe/Moscow")
                                << QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()) << "(UTC+3";
        QTest::newRow("New York in winter")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc())
            << "(UTC-5";
        QTest::newRow("Kolkata, half an hour dropped")
            << QByteArray("Asia/Kolkata") << QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()) << "(UTC+5";
        QTest::newRow("UTC") << QByteArray("UTC") << QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc())
                             << "(UTC+0";
        QTest::newRow("St John's, minutes dropped toward zero")
            << QByteArray("America/St_Johns") << QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc())
            << "(UTC-3";
    }
    void zoneLabelKeepsWholeHours()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, at);
        QFETCH(QString, offset);
        const QTimeZone tz(zone);
        // A zone name unknown to the system's database would otherwise fail later with a
        // misleading label.
        QVERIFY(tz.isValid());
        const QString label = nd::zoneLabel(Instant::fromDateTime(at), tz);
        QVERIFY2(label.endsWith(" " + offset), qPrintable(label));
        // A leading space would mean that nothing stands before the offset.
        QVERIFY(!label.startsWith(' '));
    }

    // Only the start and the end of the instructions are compared. The end carries the values
    // worked out at run time: 12:00 UTC appears as 15:00 Moscow time, written without an offset.
    void instructionsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("closing");
        const QString english = "ALWAYS reply ONLY in English, even if you think the user said something in another "
                                "language — that is a transcription error, reply in English anyway.\n\nYou are";
        const QString englishEnd = "Timezone: MSK (UTC+3). Current date: 2026-03-01T15:00:00.000. Start with: "
                                   "\"Listening, what note would you like to record?\"";
        QTest::newRow("ru") << "ru"
                            << QString::fromUtf8("ВСЕГДА отвечай ТОЛЬКО на русском языке, даже если тебе показалось")
                            << QString::fromUtf8("Часовой пояс: MSK (UTC+3). Текущая дата: 2026-03-01T15:00:00.000. "
                                                 "Начни с: \"Слушаю, какую заметку хотите записать?\"");
        QTest::newRow("en") << "en" << english << englishEnd;
        QTest::newRow("de gets English") << "de" << english << englishEnd;
    }
    void instructionsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, opening);
        QFETCH(QString, closing);
        const VoiceSessionConfig config =
            nd::sessionConfig(server_.baseUrl(), language, kDictationZone, Instant::fromUtc(2026, 3, 1, 12));
        QVERIFY2(config.instructions.startsWith(opening), qPrintable(config.instructions.left(80)));
        QVERIFY2(config.instructions.endsWith(closing), qPrintable(config.instructions.right(160)));
        const QJsonObject session =
            dictationJson(QString::fromUtf8(voice_events::sessionUpdate(config))).value("session").toObject();
        // The transcription language is the one passed in even where the instructions fall back:
        // "de" gets English instructions but still transcribes as "de".
        QCOMPARE(session.value("input_audio_transcription").toObject(),
                 (QJsonObject{{"model", "whisper-1"}, {"language", language}}));
    }

    // A start without an offset is read as Moscow time, so 10:30 becomes 07:30Z, while one already
    // ending in Z stays exactly as written. An unreadable start is passed on unchanged, but an
    // unreadable reminder is dropped. A missing description or type is sent as null.
    void createEventBodyConvertsTimes_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("body");  // "" when the call fails
        QTest::newRow("local start to UTC, no reminder")
            << R"({"title":"Dentist","type":"EVENT","startAt":"2026-03-02T10:30:00"})"
            << R"({"title":"Dentist","description":null,"type":"EVENT","startAt":"2026-03-02T07:30:00.000Z","createdBy":"ASSISTANT"})";
        QTest::newRow("Z start unchanged, offset reminder to UTC")
            << R"({"title":"Call","description":"Mum","type":"CALL","startAt":"2026-03-02T10:30Z","reminderAt":"2026-03-02T10:00:00+03:00"})"
            << R"({"title":"Call","description":"Mum","type":"CALL","startAt":"2026-03-02T10:30Z","reminderAt":"2026-03-02T07:00:00.000Z","createdBy":"ASSISTANT"})";
        QTest::newRow("not a time unchanged, bad reminder left out")
            << R"({"title":"Plan","startAt":"tomorrow at ten","reminderAt":"soon"})"
            << R"({"title":"Plan","description":null,"type":null,"startAt":"tomorrow at ten","createdBy":"ASSISTANT"})";
        QTest::newRow("missing start sent empty, null reminder left out")
            << R"({"title":"X","reminderAt":null})"
            << R"({"title":"X","description":null,"type":null,"startAt":"","createdBy":"ASSISTANT"})";
        QTest::newRow("reminder that is not a text fails") << R"({"title":"X","startAt":"2026-03-02","reminderAt":5})"
                                                           << "";
    }
    // Compares the serialized text, so the order of the keys counts too.
    void createEventBodyConvertsTimes()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, body);
        try {
            const QByteArray sent = nd::createEventBody(dictationJson(arguments), kDictationZone).toJson();
            QCOMPARE(QString::fromUtf8(sent), body);
        } catch (const std::runtime_error&) {
            // Both mismatches are caught: a throw where a body was expected fails here, and a body
            // where a throw was expected fails against the empty string above.
            QVERIFY(body.isEmpty());
        }
    }

    // The empty case must still give a complete 44-byte header, with a RIFF size of 36 and a data
    // size of 0.
    void wavHeader_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << 0;
        QTest::newRow("one second") << 48000;
    }
    void wavHeader()
    {
        QFETCH(int, bytes);
        compareDictationWav(buildWav(QByteArray(bytes, '\x01')), quint32(bytes));
    }

    // 12:05:07 UTC is 15:05:07 in Moscow, and thirty days after March 1 is March 31. Both ends are
    // local times without an offset.
    void upcomingEventsLookThirtyDaysAhead()
    {
        // Moscow keeps +3 all year, so the window is thirty days of wall clock too.
        QCOMPARE(nd::upcomingEventsPath(Instant::fromUtc(2026, 3, 1, 12, 5, 7), kDictationZone),
                 QString("/calendar?from=2026-03-01T15:05:07.000&to=2026-03-31T15:05:07.000"));
    }

    // The whole session on loopback: configuration, greeting, a dictated note, the spoken answer,
    // the proxy's close.
    void aDictatedNoteIsSavedAndTheAnswerPlayed()
    {
        // The 500 ms tone sets the numbers checked later: at 48 bytes per millisecond it is 24000
        // bytes of PCM.
        armDictation({{"title", "Groceries"}, {"content", "Milk and bread"}, {"toneMs", 500}, {"chunks", 5}});
        NotesScreen* screen = open();
        auto* mic = static_cast<QAbstractButton*>(screen->dictationButton());
        QVERIFY(mic->isVisible());
        QVERIFY(!screen->dictationSpinner()->isVisible());
        QVERIFY(!screen->dictationStrip()->isVisible());

        QTest::mouseClick(mic, Qt::LeftButton);
        // Can be compared without waiting, because `start` sets the phase before the token is
        // read.
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::connecting);
        QVERIFY(screen->dictationSpinner()->isVisible());
        QVERIFY(!mic->isVisible());
        QVERIFY(!screen->addButton()->isVisible());
        // The spinner does nothing when tapped.
        QTest::mouseClick(screen->dictationSpinner(), Qt::LeftButton);

        // The answer to the note arrives and plays: the strip says so.
        QTRY_COMPARE(player_ ? player_->playedFiles().size() : 0, 1);
        // The player runs on the test clock, which hasn't been advanced yet, so playback can't end
        // before these checks.
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::speaking);
        QVERIFY(screen->dictationStrip()->isVisible());
        QCOMPARE(screen->dictationStripText()->text(), QString("Assistant speaking..."));
        QVERIFY(mic->isVisible());

        const QList<QJsonObject> frames = clientFrames();
        // At least the configuration, the greeting request, the tool output and the request after
        // it; the indexing below relies on this.
        QVERIFY(frames.size() >= 4);
        QCOMPARE(frames[0].value("type").toString(), QString("session.update"));
        QCOMPARE(frames[1].value("type").toString(), QString("response.create"));
        // Built from the same zone and starting instant as the screen's own configuration, so the
        // whole first frame can be compared, instructions included.
        const VoiceSessionConfig expected =
            nd::sessionConfig(server_.baseUrl(), "en", kDictationZone, Instant::fromUtc(2026, 3, 1, 12));
        QCOMPARE(frames[0], dictationJson(QString::fromUtf8(voice_events::sessionUpdate(expected))));
        const QStringList sessionKeys = {"modalities",
                                         "instructions",
                                         "voice",
                                         "input_audio_format",
                                         "output_audio_format",
                                         "input_audio_transcription",
                                         "turn_detection",
                                         "tools",
                                         "tool_choice"};
        // Comparing JSON objects ignores key order, so the order is checked on the raw bytes.
        const QByteArray wire = voice_events::sessionUpdate(expected);
        qsizetype at = 0;
        for (const QString& key : sessionKeys) {
            const qsizetype next = wire.indexOf('"' + key.toUtf8() + "\":", at);
            // Each key must lie after the one before it. A missing key gives -1 and fails the same
            // check.
            QVERIFY2(next > at, qPrintable(key));
            at = next;
        }
        QCOMPARE(
            dictationJson(QString::fromUtf8(wire)).value("session").toObject().value("turn_detection").toObject(),
            (QJsonObject{
                {"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 700}}));

        // The note: its output, then a response request.
        QCOMPARE(outputFor("call_dictation_1"), (QJsonObject{{"ok", true}}));
        // Ends up as the index of the last tool output, or -1 if there is none.
        qsizetype output = -1;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (frames[i].value("item").toObject().value("type").toString() == "function_call_output")
                output = i;
        }
        // The output must come after the two opening frames, and the second half keeps `output +
        // 1` inside the list.
        QVERIFY(output > 1 && output + 1 < frames.size());
        QCOMPARE(frames[output + 1].value("type").toString(), QString("response.create"));

        QTRY_COMPARE(screen->model()->rowCount(), 1);
        const NoteEntity note = screen->model()->noteAt(0);
        QCOMPARE(note.title, QString("Groceries"));
        QCOMPARE(note.content, QString("Milk and bread"));
        QCOMPARE(note.source, NoteSource::Assistant);
        // Still pending because the outbox hasn't been drained; the card then has to show the sync
        // mark as well.
        QVERIFY(note.localPending);
        const QRect row = screen->listView()->visualRect(screen->model()->index(0));
        // Asks the delegate for the card's layout directly: an empty rectangle means that the
        // badge or the mark isn't drawn.
        const auto card = screen->delegate()->geometry(row, note, Qt::LeftToRight);
        QVERIFY(!card.badge.isEmpty());  // the headset badge
        QVERIFY(!card.mark.isEmpty());   // the grey sync mark

        // The answer's file: its own private directory, the fixed name, the header of its PCM.
        const QByteArray wav = player_->playedFiles().first();
        compareDictationWav(wav, 24000);
        QVERIFY(QFile::exists(temp_->filePath("private/notes_ai.wav")));

        // The microphone goes on while the answer plays.
        const int startsBefore = mic_->starts();
        advance(100ms);
        QTRY_VERIFY(server_.voiceClientEvents().count("input_audio_buffer.append") >= 3);
        for (const QJsonObject& frame : clientFrames()) {
            // One 20 ms chunk is 480 samples or 960 bytes, and Base64 turns every 3 bytes into 4
            // characters: 960 / 3 * 4 = 1280.
            if (frame.value("type").toString() == "input_audio_buffer.append")
                QCOMPARE(frame.value("audio").toObject().value("base64Chars").toInt(), 1280);  // 960 bytes
        }
        // The end of playback: listening again with a fresh recording.
        advance(500ms);
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::listening);
        QCOMPARE(screen->dictationStripText()->text(), QString("Listening..."));
        // Exactly one more start: the recording is begun anew once, not merely left running.
        QCOMPARE(mic_->starts(), startsBefore + 1);
        QVERIFY(mic_->isRunning());

        // The note reaches the server with the next pass of the outbox.
        QVERIFY(w_->drain());
        QStringList posts;
        for (const QJsonValue& entry : server_.journal("/notes")) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == "POST")
                posts << request.value("body").toObject().value("source").toString();
        }
        QCOMPARE(posts, QStringList{"ASSISTANT"});

        // The proxy ends the session: idle, speaker off, a refresh.
        const int refreshes = w_->requests().count("GET /notes");
        QCOMPARE(server_.voiceClose(), 1);
        QTRY_COMPARE(screen->dictation()->phase(), NotesDictation::Phase::idle);
        QVERIFY(!screen->dictationStrip()->isVisible());
        QVERIFY(!mic_->isRunning());
        // On at the start and off at the end, although the callback threw both times.
        QCOMPARE(speaker_, (QList<bool>{true, false}));
        // Polled, because `stop` starts the refresh detached and is idle before the request is
        // made.
        QTRY_COMPARE(w_->requests().count("GET /notes"), refreshes + 1);
    }

    void aNoteDictatedOfflineIsSentWhenTheServerReturns()
    {
        // Cuts off the app's requests for notes but not the voice connection, so the dictation
        // itself still works.
        w_->goOffline();
        armDictation({{"title", "Offline idea"}, {"content", ""}, {"toneMs", 100}});
        NotesScreen* screen = open();
        QTest::mouseClick(static_cast<QAbstractButton*>(screen->dictationButton()), Qt::LeftButton);
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        QVERIFY(screen->model()->noteAt(0).localPending);
        // The model is told "ok" once the note is saved locally; it doesn't wait for the server.
        QTRY_COMPARE(outputFor("call_dictation_1"), (QJsonObject{{"ok", true}}));
        // The pass finishes without sending the note, which has to stay in the outbox for a later
        // one.
        QVERIFY(w_->drain());
        QCOMPARE(w_->serverNotes().size(), 0);
        QCOMPARE(w_->outbox().size(), 1);

        // The user stops; the screen goes; the server comes back.
        QTest::mouseClick(static_cast<QAbstractButton*>(screen->dictationButton()), Qt::LeftButton);
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::idle);
        // The repository and its outbox belong to `w_`, so the unsent note outlives the screen.
        delete screen;
        w_->goOnline();
        QVERIFY(w_->drain());
        const QList<QJsonObject> notes = w_->serverNotes().values();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().value("title").toString(), QString("Offline idea"));
        QCOMPARE(notes.first().value("source").toString(), QString("ASSISTANT"));
        QVERIFY(w_->outbox().isEmpty());
    }

    // Pushes good and bad frames in one batch and expects each call with a usable id to get
    // exactly one output, with the session still listening afterwards. The scripted empty
    // responses cover the greeting and the six outputs, so no stray audio or tool call gets in.
    void toolsAnswerTheModelAndNeverCrash()
    {
        // The greeting and every answer get empty responses; every tool call is pushed by hand.
        for (int nth = 1; nth <= 8; ++nth)
            server_.voiceScriptAfter("response.create", {QJsonObject{{"type", "response.done"}}}, nth);
        NotesScreen* screen = open();
        QTest::mouseClick(static_cast<QAbstractButton*>(screen->dictationButton()), Qt::LeftButton);
        QTRY_COMPARE(screen->dictation()->phase(), NotesDictation::Phase::listening);

        auto call = [](const QString& id, const QString& name, const QString& arguments) {
            QJsonObject frame{{"type", "response.function_call_arguments.done"}, {"call_id", id}, {"name", name}};
            // A null string leaves the key out altogether, as in the `get_events` call, which must
            // work without arguments.
            if (!arguments.isNull())
                frame.insert("arguments", arguments);
            return frame;
        };
        QCOMPARE(server_.voicePush({
                     call("c_event", "create_event",
                          R"({"title":"Dentist","type":"EVENT","startAt":"2026-03-02T10:30:00","reminderAt":"later"})"),
                     call("c_bad_reminder", "create_event", R"({"title":"X","startAt":"2026-03-02","reminderAt":5})"),
                     call("c_unknown", "launch_rockets", "{}"),
                     call("c_not_json", "create_note", "{title"),
                     call("c_events", "get_events", QString()),
                     call("c_notes", "get_notes", "{}"),
                     QJsonObject{{"type", "response.function_call_arguments.done"}, {"call_id", 7}},
                     QJsonObject{{"type", "response.audio.delta"}, {"delta", "%%%"}},
                     QJsonObject{{"type", "response.audio.done"}},
                 }),
                 1);
        // Six outputs for seven calls: the one whose `call_id` is a number gets no answer.
        QTRY_COMPARE(server_.voiceClientEvents().count("conversation.item.create"), 6);

        QCOMPARE(outputFor("c_event").value("title").toString(), QString("Dentist"));
        // The first 19 characters are the date and time to the second, so the check doesn't depend
        // on how the server writes fractions or the zone. The unreadable reminder "later" didn't
        // prevent the event.
        QCOMPARE(outputFor("c_event").value("startAt").toString().left(19), QString("2026-03-02T07:30:00"));
        QCOMPARE(outputFor("c_event").value("createdBy").toString(), QString("ASSISTANT"));
        // Only the presence of an error is checked, not its wording.
        QCOMPARE(outputFor("c_bad_reminder").keys(), QStringList{"error"});
        QCOMPARE(outputFor("c_unknown"), (QJsonObject{{"error", "unknown function"}}));
        QCOMPARE(outputFor("c_not_json").keys(), QStringList{"error"});
        // The `create_note` call with broken JSON must not leave a note behind, not even an empty
        // one.
        QCOMPARE(screen->model()->rowCount(), 0);

        // The reads went to the server as the model asked: the notes without query, the calendar
        // thirty days ahead in local time.
        QVERIFY(w_->requests().contains("GET /notes"));
        bool window = false;
        for (const QJsonValue& entry : server_.journal("/calendar")) {
            // Values are read fully decoded, so it doesn't matter whether the colons in the times
            // were percent-encoded.
            const QUrlQuery query(entry.toObject().value("query").toString());
            if (entry.toObject().value("method").toString() == "GET")
                window = query.queryItemValue("from", QUrl::FullyDecoded) == "2026-03-01T15:00:00.000"
                    && query.queryItemValue("to", QUrl::FullyDecoded) == "2026-03-31T15:00:00.000";
        }
        QVERIFY(window);
        // A malformed frame changed nothing; the session is still open and nothing played.
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::listening);
        // The audio delta wasn't valid Base64, so the end of the audio had nothing to play.
        QCOMPARE(player_->playedFiles().size(), 0);

        // Leaving the screen ends the session without switching the speaker route off.
        delete screen;
        // Polled, since the server notices the closed socket only after the screen is gone.
        QTRY_COMPARE(server_.voiceConnections().size(), 0);
        QCOMPARE(speaker_, QList<bool>{true});
    }

    // Just the start of each message is compared; the rest of the refusal and microphone texts is
    // left open.
    void aFailedStartShowsTheBarAndGoesIdle_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("bar");
        QTest::newRow("no token") << "token"
                                  << "Error: Not authenticated";
        QTest::newRow("refused") << "refused"
                                 << "Error: ";
        QTest::newRow("no microphone") << "microphone"
                                       << "Error: Microphone unavailable: ";
    }
    void aFailedStartShowsTheBarAndGoesIdle()
    {
        QFETCH(QString, failure);
        QFETCH(QString, bar);
        if (failure == "token")
            token_.reset();
        // The refusal is scripted before the click, so that it meets the connection attempt.
        if (failure == "refused")
            server_.voiceRefuse(1, 503);
        if (failure == "microphone")
            microphoneAvailable_ = false;
        NotesScreen* screen = open();
        QTest::mouseClick(static_cast<QAbstractButton*>(screen->dictationButton()), Qt::LeftButton);
        QTRY_VERIFY(barText(screen).startsWith(bar));
        QCOMPARE(screen->dictation()->phase(), NotesDictation::Phase::idle);
        QVERIFY(screen->dictationButton()->isVisible());
        QVERIFY(!screen->dictationSpinner()->isVisible());
        // The message comes from an error, so this makes sure that the access token isn't shown in
        // it.
        QVERIFY(!barText(screen).contains(w_->me.accessToken));
        QTRY_COMPARE(server_.voiceConnections().size(), 0);
        // A start that fails must not switch the speaker off; whether it was switched on first is
        // left open.
        QVERIFY(speaker_.count(false) == 0);
    }
};

// Widgets are used, so the macro creates a full `QApplication`. The `.moc` include has to follow
// the class, because `Q_OBJECT` is used in a source file here.
QTEST_MAIN(NotesDictationTest)
#include "notes_dictation_test.moc"
