// Voice and video notes, document cards and bot answers of the chat room as the route builds it,
// against the dev server and a real upload service; the microphone and camera are fakes, and the
// media library puts a call's sound into a video note's file.
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/chat_room/presentation/chat_bot/ai_bot_content.h"
#include "app/features/chat_room/presentation/chat_channel/channel_composer.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"
#include "app/features/chat_room/presentation/chat_media/video_note_overlay.h"
#include "app/features/chat_room/presentation/chat_room/live_cell_pool.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_notes.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/plugin_registrant.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// An upper bound for waits on real uploads, downloads and decoding; the QTRY macros return as soon
// as their condition holds, so the length costs time only in a failing run.
constexpr int kMediaWaitMs = 20000;

// A real one-second clip (testdata/make.sh): a red picture with a 440 Hz tone, which stands for
// what the device's microphone would have put into the camera's file.
QString clipFile()
{
    // Without ZORVA_SOURCE_DIR the path would begin at "/app", and the existence check in
    // initTestCase() would stop the run before the first test.
    return qEnvironmentVariable("ZORVA_SOURCE_DIR")
        + QStringLiteral("/app/features/chat_room/presentation/chat_media/testdata/clip.mp4");
}

// The call's tone, unlike the clip's.
constexpr int kCallToneHz = 1000;

// How long `samples` (at the probe's rate) hold the tone of `frequency`, in steps of 20 ms.
qint64 toneMs(const std::vector<double>& samples, int frequency)
{
    // A fiftieth of a second of samples, which is 20 ms: 20 whole cycles of the call's 1000 Hz and
    // 8.8 of the clip's 440 Hz.
    constexpr std::size_t kWindow = kProbeRate / 50;
    qint64 windows = 0;
    // The windows do not overlap and a last incomplete one is left out, so input shorter than 20
    // ms gives 0.
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<double> window(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + kWindow));
        // A window counts whole or not at all, so a tone that starts or ends inside one shifts the
        // result by up to 20 ms at that edge.
        if (toneLevel(window, frequency) > 0.05)
            ++windows;
    }
    // 35 windows with the tone make 700 ms.
    return windows * 20;
}

// The kinds of track an MP4 file holds ("vide", "soun"), from its handler boxes.
QStringList trackKinds(const QByteArray& mp4)
{
    QStringList kinds;
    // In a handler box the four type bytes "hdlr" are followed by four of version and flags and
    // four more before the handler kind, hence the offset of 12. Other handler boxes, such as one
    // of a metadata box, add their own kind to the list, so the caller counts the kinds it wants
    // instead of comparing the whole list.
    for (qsizetype at = mp4.indexOf("hdlr"); at >= 0; at = mp4.indexOf("hdlr", at + 4))
        kinds << QString::fromLatin1(mp4.mid(at + 12, 4));
    return kinds;
}

// A microphone whose recording begins when the test says so and leaves a small file on stop.
class FakeMicrophone : public engine::AudioRecorderPlugin {
public:
    bool present = true;
    // When false, start() still reports success but the recorder stays idle, which is the state of
    // a device that is still starting up.
    bool beginsAtOnce = true;
    bool recording = false;
    int cancels = 0;
    // Kept after stop() and cancel(), so a test can still ask whether the file was deleted.
    QString path;
    engine::RecordingFormat format;
    bool hasInputDevice() const override { return present; }
    using AudioRecorderPlugin::start;
    // Accepts each request and leaves the error text untouched; whether recording really runs
    // depends on beginsAtOnce alone.
    bool start(const QString& filePath, const engine::RecordingFormat& f, QString*) override
    {
        path = filePath;
        format = f;
        recording = beginsAtOnce;
        return true;
    }
    void stop() override
    {
        // A stop before the recording began leaves no file and emits nothing, so a caller that
        // waits for finished() would get no answer; such a hold has to end through cancel().
        if (!recording)
            return;
        recording = false;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The bytes are no decodable sound; they only need to be uploaded and to make a message.
        file.write(QByteArray(4000, 'a'));
        file.close();
        // Emitted from inside stop(), after the file is closed and the flag is down, so a receiver
        // can read the 4000 bytes at once and sees isRecording() as false.
        emit finished(path);
    }
    // Counts each call, even when nothing is recording, and ends without finished(), so a
    // cancelled note has no file to send.
    void cancel() override
    {
        ++cancels;
        recording = false;
        QFile::remove(path);
    }
    bool isRecording() const override { return recording; }
    int prepares = 0;
    QString preparedSuffix;
    // Runs inside prepare() itself, so a test can capture the state of the room at that very
    // moment.
    std::function<void()> onPrepare;
    void prepare(const QString& suffix, const engine::RecordingFormat&) override
    {
        ++prepares;
        preparedSuffix = suffix;
        if (onPrepare)
            onPrepare();
    }
};

// A camera that does nothing by itself: startRecording() only notes the path, and the test calls
// begin() to let the device become ready and the recording start. stopRecording() then leaves a
// file and reports it.
class NoteCamera : public engine::VideoCamera {
public:
    using VideoCamera::VideoCamera;
    bool ready_ = false;
    bool recording = false;
    bool released = false;
    // Starts as true, so it also reads true when nobody calls setDeviceSound().
    bool deviceSound = true;
    QString path;
    // A real file the recording leaves; none leaves a small file of bytes.
    QString clip;
    bool hasCamera() const override { return true; }
    void start() override {}
    bool isReady() const override { return ready_; }
    void setDeviceSound(bool on) override { deviceSound = on; }
    void startRecording(const QString& p) override { path = p; }
    void stopRecording() override
    {
        // A second stop, or one before begin(), writes no file and emits nothing, so one recording
        // is reported once.
        if (!recording)
            return;
        recording = false;
        // The placeholder bytes are not a film, which is enough for upload tests and makes joining
        // a sound to them fail.
        if (clip.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(6000, 'v'));
            file.close();
        } else {
            // QFile::copy does not overwrite, so the path must still be free. The clip is copied
            // with its own 440 Hz sound track whatever deviceSound says, so that tone would show
            // up in a note whose sound was not replaced.
            QFile::copy(clip, path);
        }
        emit recorded(path);
    }
    bool isRecording() const override { return recording; }
    // Only marks the camera as released; it neither ends a recording nor emits a signal.
    void stop() override { released = true; }
    QImage currentFrame() const override { return {}; }
    // The order matters to receivers: during ready() isRecording() is still false, and during
    // recordingStarted() it is already true.
    void begin()
    {
        ready_ = true;
        emit ready();
        recording = true;
        emit recordingStarted();
    }
};

// Hands the room a NoteCamera the test can steer, while joining sound goes to the real media
// library, so the joined file is a genuine one. It offers no playback; a test that needs a player
// asks the real plugin.
class FakeVideoMedia : public engine::VideoMediaPlugin {
public:
    // The camera belongs to the parent the room passes in, so this weak pointer turns null when
    // the room deletes it.
    QPointer<NoteCamera> last;
    // The media library's own, which puts the files together.
    engine::VideoMediaPlugin* real = nullptr;
    // Copied into a camera when it is created, so a test has to set it before startVideo().
    QString clip;
    engine::VideoPlayback* createPlayback(QObject*) override { return nullptr; }
    engine::VideoCamera* createCamera(QObject* parent) override
    {
        auto* camera = new NoteCamera(parent);
        camera->clip = clip;
        last = camera;
        return camera;
    }
    void joinSound(const QString& picture, const QString& sound, const QString& out, QObject* context,
                   std::function<void(const QString& error)> done) override
    {
        // Needs `real`, which initTestCase() takes from the plugin registry; the registry keeps
        // ownership.
        real->joinSound(picture, sound, out, context, std::move(done));
    }
};

// A call whose processed microphone the test speaks into.
struct FakeCall {
    CallMicrophonePort port;
    // Empty while nobody taps the call. It is a single slot, so the fake serves one tap at a time.
    std::function<void(const QByteArray&)> listener;
    // Runs on from chunk to chunk, so the sine has no jump in phase where two chunks meet.
    qint64 sample = 0;

    struct Tap : CallMicrophonePort::Tap {
        FakeCall* call;
        explicit Tap(FakeCall* c) : call(c) {}
        // Giving up the tap is what stops delivery; the tap writes into the call, so it must not
        // outlive it.
        ~Tap() override { call->listener = nullptr; }
    };

    // Registers a call under this object's address, the same key end() uses. The function passed
    // in runs when someone wants the sound: it stores the listener and returns the tap whose
    // lifetime bounds the delivery.
    void begin()
    {
        port.setCall(this, [this](std::function<void(const QByteArray&)> onChunk) {
            listener = std::move(onChunk);
            return std::make_unique<Tap>(this);
        });
    }
    void end() { port.endCall(this); }
    // `ms` of the call's tone, as the call's microphone hands it over.
    void speak(int ms)
    {
        // 24000 samples a second of two bytes each are 48 bytes per millisecond, so speak(20)
        // makes 960 bytes, or 480 samples holding 20 cycles of the tone.
        QByteArray chunk(qsizetype(ms) * 48, Qt::Uninitialized);
        auto* out = reinterpret_cast<qint16*>(chunk.data());
        // The peak of 9000 stays well inside the range of qint16, so the sine is not clipped into
        // other frequencies.
        for (int i = 0; i < ms * 24; ++i, ++sample)
            out[i] = qint16(9000 * std::sin(2 * M_PI * kCallToneHz * double(sample) / 24000));
        // With no tap the chunk is dropped, but the sample count has moved on as it would in a
        // running call.
        if (listener)
            listener(chunk);
    }
};

}  // namespace

// Each test, and each data row, runs between init() and cleanup(), which build and tear down the
// client side. The server, the temporary directories, the box store and the fakes live for the
// whole run. A test seeds the server, calls open(), drives the room through parts_, and judges the
// result by the server's journal, the files and the visible widgets.
class ChatRoomMediaTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Recordings and downloads go below "private" in here; the directory is shared by the tests
    // and is not emptied between them.
    QTemporaryDir temp_;
    BoxStore boxes_;
    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<MessageDraftService> drafts_;
    std::unique_ptr<ChunkedUploadService> uploads_;
    std::unique_ptr<AttachmentSenders> senders_;
    std::unique_ptr<PlainDownloader> downloader_;
    FakeMicrophone microphone_;
    FakeVideoMedia video_;
    std::unique_ptr<engine::PluginRegistry> plugins_;
    FakeCall call_;
    // What the room asked the system to open; the launch hook in open() only writes it down.
    QList<QUrl> launched_;
    QStringList asked_;
    std::unique_ptr<QWidget> host_;
    // Owned by the widget tree of host_, so this pointer and parts_ may be used only between
    // open() and cleanup().
    ChatRoomScreen* screen_ = nullptr;
    ChatRoomParts* parts_ = nullptr;
    RecordingNavigator navigator_;

    QJsonObject seed(const QJsonObject& body)
    {
        return server_.request("POST", "/__test__/messenger/seed", body).json();
    }

    // Seeds a conversation between the signed-in user and "u-ann" and returns the id the server
    // gave it, then makes the two contacts of each other's list entry.
    QString conversation(const QString& type = QStringLiteral("DIRECT"))
    {
        const QString id = seed({{"conversations",
                                  QJsonArray{QJsonObject{
                                      {"type", type},
                                      {"participantIds", QJsonArray{me_.userId, "u-ann"}},
                                  }}}})
                               .value("conversations")[0]
                               .toString();
        seed({{"contacts", QJsonArray{QJsonArray{me_.userId, "u-ann"}}}});
        return id;
    }

    // Signs the messenger on, then builds the room in a window of its own. Anything the room
    // should load as history has to be seeded before this call.
    void open(const QString& id)
    {
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY(rig_->source.isSocketConnected());
        host_ = std::make_unique<QWidget>();
        host_->resize(820, 760);
        auto* column = new QVBoxLayout(host_.get());
        column->setContentsMargins(0, 0, 0, 0);
        // Theme and locale are attached to the host before the room is created and placed under
        // it; the English texts the tests compare depend on this locale.
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        ChatRoomController::Services room{*rig_->bloc, rig_->source, clock_};
        room.drafts = drafts_.get();
        room.fetchChannelFallbackIfNeeded = &fetchChannelFallbackIfNeeded;
        ChatRoomScreen::Services services{room};
        ChatRoomArgs args;
        args.id = id;
        screen_ = new ChatRoomScreen(args, services);
        ChatRoomParts::Services parts{rig_->repo};
        parts.drafts = drafts_.get();
        parts.secure = &rig_->secure;
        parts.senders = senders_.get();
        parts.downloader = downloader_.get();
        parts.recorder = &microphone_;
        parts.callMicrophone = &call_.port;
        parts.video = &video_;
        // The tests compare recorded and downloaded paths with this prefix.
        parts.tempRoot = temp_.path() + QStringLiteral("/private");
        parts.launch = [this](const QUrl& url) {
            launched_ << url;
            // Reports success although nothing is opened, so the room carries on as after a real
            // launch.
            return true;
        };
        // Notes the file name and always refuses, so a runnable file reaches the question but not
        // the launch hook.
        parts.confirmRunnable = [this](QString name) -> QCoro::Task<bool> {
            asked_ << name;
            co_return false;
        };
        // The services are moved in, so `parts` must be filled completely before this line and not
        // be used after it.
        parts_ = ChatRoomParts::install(*screen_, std::move(parts));
        Navigator::attach(host_.get(), &navigator_);
        // The layout gives the screen its parent, and with it the owner that cleanup() destroys.
        column->addWidget(screen_);
        host_->show();
        // live() counts visible widgets and one test counts paint events, so the window has to be
        // on screen before a test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }

    // Reads what reached the server and not what the client believes it sent. It covers the time
    // since the last clearJournal(), so tests clear the journal just before the action they
    // measure.
    QList<QJsonObject> sentMessages()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() == QLatin1String("message")) {
                const QJsonValue data = o.value("data");
                // The payload may be an array of arguments or the bare object: [{"content": "x"}]
                // and {"content": "x"} give the same entry.
                out << (data.isArray() ? data.toArray().at(0) : data).toObject();
            }
        }
        return out;
    }

    // Stores bytes on the server and returns their URL. Base64 carries arbitrary bytes through
    // JSON; the name becomes the end of the URL unescaped, so it should hold plain characters
    // only.
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        server_.request("POST", "/__test__/fixtures",
                        {{"name", name}, {"base64", QString::fromLatin1(bytes.toBase64())}});
        return server_.baseUrl().toString() + QStringLiteral("/fixtures/") + name;
    }

    // Saves a picture of the room when ZORVA_SHOTS_DIR is set (for looking at it).
    void shoot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        // Returns before the wait below, so an ordinary run loses no time here.
        if (dir.isEmpty() || !host_)
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        host_->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // findChildren also returns hidden widgets, so the filter leaves those a user could see;
    // isVisible() is false as well when a parent is hidden. The order is that of the widget tree.
    template <class T> QList<T*> live() const
    {
        QList<T*> out;
        for (T* w : host_->findChildren<T*>())
            if (w->isVisible())
                out << w;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        // The store needs its directory before the cache service and, later, the draft service are
        // opened on it.
        boxes_.setDirectory(dir_.path());
        MessengerCacheService::init(boxes_);
        plugins_ = std::make_unique<engine::PluginRegistry>();
        engine::registerAllPlugins(*plugins_);
        video_.real = plugins_->get<engine::VideoMediaPlugin>();
        QVERIFY(QFile::exists(clipFile()));
    }

    void init()
    {
        // The server is reset only once the sockets of the test before have closed, which is why
        // cleanup() must destroy the rig.
        QVERIFY(server_.resetWhenSocketsClosed());
        me_ = server_.demo();
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), clock_, boxes_);
        rig_->signIn(me_.accessToken, me_.refreshToken);
        drafts_ = std::make_unique<MessageDraftService>(boxes_);
        drafts_->init();
        downloader_ = std::make_unique<PlainDownloader>();
        uploads_ = std::make_unique<ChunkedUploadService>(rig_->dio->rawClient(), clock_);
        // Called for a conversation and optional topic to build their sender. The inner functions
        // look up uploads_ and rig_ when they run, so both have to live as long as the senders do.
        senders_ = std::make_unique<AttachmentSenders>([this](QString id, std::optional<QString> topicId) {
            AttachmentSender::Setup setup;
            setup.conversationId = id;
            setup.topicId = topicId;
            setup.upload = [this](QString path, QString name, std::shared_ptr<CancelToken> cancel,
                                  std::function<void(double)> onProgress) {
                return uploads_->upload(path, name, cancel, onProgress);
            };
            // Events of a sender enter the same bloc the room listens to, so a sent attachment
            // travels the ordinary message path.
            setup.sink = [this](MessengerEvent event) { rig_->bloc->add(std::move(event)); };
            setup.publicWebBaseUrl = QStringLiteral("http://127.0.0.1:8765");
            return std::make_unique<AttachmentSender>(std::move(setup));
        });
        // The fakes outlive a test, so the settings an earlier test changed are put back here; a
        // new setting needs its own line.
        microphone_.present = true;
        microphone_.beginsAtOnce = true;
        microphone_.cancels = 0;
        microphone_.prepares = 0;
        microphone_.onPrepare = nullptr;
        launched_.clear();
        asked_.clear();
        video_.clip.clear();
        // Some rows finish with their call still running; left alone, it would turn the next
        // test's video note into one recorded during a call.
        call_.end();
    }

    void cleanup()
    {
        // The room goes first because it holds plain pointers and references to the services
        // below; the senders follow before the uploads and the rig they call into.
        host_.reset();
        senders_.reset();
        uploads_.reset();
        drafts_.reset();
        downloader_.reset();
        rig_.reset();
    }

    // Held and released: uploaded as "voice.m4a", sent as an audio message, the recording deleted.
    void voiceNoteGoesOutOnRelease()
    {
        open(conversation());
        // Leaves out the traffic of opening the room, so the count below starts at zero.
        server_.clearJournal();
        parts_->notes().startVoice();
        QVERIFY(parts_->inputBar().isRecording());
        QCOMPARE(microphone_.format.bitRate, 128000);
        QCOMPARE(microphone_.format.sampleRate, 44100);
        QCOMPARE(microphone_.format.channelCount, 2);
        QVERIFY(QFileInfo(microphone_.path).fileName().startsWith(QStringLiteral("voice_")));
        QVERIFY(microphone_.path.startsWith(temp_.path() + QStringLiteral("/private/")));
        // The fake writes its file and emits finished() inside this call; the upload and the
        // message follow asynchronously, hence the long wait.
        parts_->notes().stopVoice();
        QVERIFY(!parts_->inputBar().isRecording());
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kMediaWaitMs);
        const QJsonObject sent = sentMessages().at(0);
        QCOMPARE(sent.value("fileType").toString(), QStringLiteral("audio"));
        QCOMPARE(sent.value("fileName").toString(), QStringLiteral("voice.m4a"));
        QCOMPARE(sent.value("content").toString(), QStringLiteral("🎤 Voice message"));
        QVERIFY(sent.value("fileUrl").toString().contains(QStringLiteral("/voice.m4a")));
        // Deletion may come after the message has gone out, so it is waited for too.
        QTRY_VERIFY(!QFileInfo::exists(microphone_.path));
        QTRY_COMPARE_WITH_TIMEOUT(live<AudioMessagePlayer>().size(), 1, kMediaWaitMs);
        shoot(QStringLiteral("voice_player_light"));
    }

    // The next note's pipeline is built once the room has shown its first frame: built before it,
    // the sound framework's start held that frame back.
    void voiceNoteIsReadiedOnceTheRoomHasShown()
    {
        // Counts paint events of the room screen only. The cast is null for other objects and adds
        // 0, and returning false lets each event go on to its receiver.
        struct RoomPaints : QObject {
            int count = 0;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                count += event->type() == QEvent::Paint && qobject_cast<ChatRoomScreen*>(watched);
                return false;
            }
        } paints;
        // Installed on the application because the screen does not exist until open() creates it.
        qApp->installEventFilter(&paints);
        // Tells the two failures apart: -1 means prepare() never ran, 0 that it ran before the
        // first paint.
        int paintsAtPrepare = -1;
        microphone_.onPrepare = [&] { paintsAtPrepare = paints.count; };
        open(conversation());
        QTRY_COMPARE(microphone_.prepares, 1);
        qApp->removeEventFilter(&paints);
        QVERIFY2(paintsAtPrepare > 0, qPrintable(QString::number(paintsAtPrepare)));
        QCOMPARE(microphone_.preparedSuffix, QStringLiteral("m4a"));
    }

    // Without a microphone nothing happens; a release before the recorder began sends nothing.
    void voiceHoldWithoutRecordingSendsNothing_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("no microphone") << false;
        QTest::newRow("released while starting") << true;
    }
    void voiceHoldWithoutRecordingSendsNothing()
    {
        QFETCH(bool, present);
        open(conversation());
        server_.clearJournal();
        microphone_.present = present;
        // With a microphone present, start() now succeeds but the recorder does not begin, so the
        // release falls into the starting phase.
        microphone_.beginsAtOnce = false;
        parts_->notes().startVoice();
        // The bar shows a recording from the press on, before the recorder has begun; without a
        // microphone it never changes.
        QCOMPARE(parts_->inputBar().isRecording(), present);
        parts_->notes().stopVoice();
        // A start that was accepted must be withdrawn exactly once; without a microphone there is
        // nothing to withdraw.
        QCOMPARE(microphone_.cancels, present ? 1 : 0);
        QVERIFY(!parts_->inputBar().isRecording());
        // A message that must not come cannot be waited for, so a wrong one gets 300 ms to arrive
        // before the check.
        QTest::qWait(300);
        QVERIFY(sentMessages().isEmpty());
    }

    // Released at 7 s: one video note with the progress row; held past 60 s: cut, sent, camera released.
    void videoNoteIsSentOnce_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("released at 7 s") << 7;
        // 75 s lies past the 60 s limit, so the note has to end by itself without a release.
        QTest::newRow("held past 60 s") << 75;
    }
    void videoNoteIsSentOnce()
    {
        QFETCH(int, seconds);
        open(conversation());
        server_.clearJournal();
        parts_->notes().startVideo();
        QPointer<VideoNoteOverlay> overlay = parts_->notes().overlay();
        QVERIFY(overlay && overlay->isVisible());
        QVERIFY(video_.last);
        video_.last->begin();
        // No call is running, so the camera keeps its own sound.
        QVERIFY(video_.last->deviceSound);
        QCOMPARE(overlay->timeText(), QStringLiteral("00:00"));
        // Moves the fake clock, so 75 s of holding pass without real waiting and the room's limit
        // fires on this clock.
        clock_.advance(std::chrono::seconds(seconds));
        QPointer<NoteCamera> camera = video_.last;
        if (seconds < 60) {
            QCOMPARE(overlay->timeText(), QStringLiteral("00:07"));
            shoot(QStringLiteral("video_note_overlay"));
            parts_->notes().stopVideo();
        }
        // In the 75 s row no release has happened yet, so the overlay can only have gone because
        // of the limit.
        QVERIFY(!parts_->notes().overlay());
        // The room may already have deleted the camera, which frees it as well as stop() does.
        QVERIFY(!camera || camera->released);
        // A second release in the first row, and in the other the finger lifting after the cut;
        // neither may send the note again.
        parts_->notes().stopVideo();
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kMediaWaitMs);
        const QJsonObject sent = sentMessages().at(0);
        QCOMPARE(sent.value("fileType").toString(), QStringLiteral("video_note"));
        QCOMPARE(sent.value("fileName").toString(), QStringLiteral("video_note.mp4"));
        QCOMPARE(sent.value("content").toString(), QStringLiteral("Video message"));
        QTest::qWait(300);
        QCOMPARE(sentMessages().size(), 1);
    }

    // Recorded while a call runs, a video note's sound is the call's processed microphone, not the
    // camera's own: placed against the picture from the press on the one clock, as long as the
    // hold, silence where the call gave none; and the note goes out whatever the call does.
    void videoNoteDuringACallCarriesTheCallsSound_data()
    {
        QTest::addColumn<int>("soundLateMs");   // the call's first sound after the picture's start
        QTest::addColumn<int>("callEndsAtMs");  // -1: the call runs on
        QTest::addColumn<int>("expectedToneMs");
        QTest::newRow("from the press") << 0 << -1 << 1000;
        // With sound from 300 ms on, the loop speaks at 320, 340 and so on to 1000, which is 35
        // chunks of 20 ms, or 700 ms.
        QTest::newRow("the call's sound 300 ms late") << 300 << -1 << 700;
        QTest::newRow("the call ends mid-note") << 0 << 500 << 500;
        // 2000 ms lies beyond the 1000 ms hold, so the loop never speaks and the whole sound track
        // has to be silence.
        QTest::newRow("the call's microphone gives nothing") << 2000 << -1 << 0;
    }
    void videoNoteDuringACallCarriesTheCallsSound()
    {
        QFETCH(int, soundLateMs);
        QFETCH(int, callEndsAtMs);
        QFETCH(int, expectedToneMs);
        constexpr int kHoldMs = 1000;
        video_.clip = clipFile();
        call_.begin();
        open(conversation());
        server_.clearJournal();
        parts_->notes().startVideo();
        QVERIFY(video_.last);
        QPointer<NoteCamera> camera = video_.last;
        camera->begin();
        // The camera's sound is switched off because a call is running when the note starts.
        QVERIFY(!camera->deviceSound);
        for (int at = 20; at <= kHoldMs; at += 20) {
            // The clock moves first, so a chunk arrives at the end of the 20 ms it covers: the one
            // spoken at 320 holds the sound from 300 to 320.
            clock_.advance(20ms);
            if (at > soundLateMs && (callEndsAtMs < 0 || at <= callEndsAtMs))
                call_.speak(20);
            // Checked after speaking, so the chunk for the last 20 ms before the end is still
            // delivered: 20 to 500 gives 25 chunks, or 500 ms.
            if (at == callEndsAtMs)
                call_.end();
        }
        parts_->notes().stopVideo();
        // What the call has not delivered by the release is waited for a while, then silence.
        clock_.advance(1500ms);
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kMediaWaitMs);
        const QJsonObject sent = sentMessages().at(0);
        QCOMPARE(sent.value("fileType").toString(), QStringLiteral("video_note"));
        QCOMPARE(sent.value("fileName").toString(), QStringLiteral("video_note.mp4"));
        // Fetches the stored file back, so the checks below judge what a receiver would get.
        const QByteArray bytes = QCoro::waitFor(downloader_->get(QUrl(sent.value("fileUrl").toString())));
        const QStringList kinds = trackKinds(bytes);
        QVERIFY2(kinds.count(QStringLiteral("vide")) == 1 && kinds.count(QStringLiteral("soun")) == 1,
                 qPrintable(kinds.join(',')));
        const QString path = temp_.filePath(QStringLiteral("sent_note.mp4"));
        QFile file(path);
        // The rows share this path, so a longer file of an earlier row must be cut off first.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const std::vector<double> samples = decodeFile(path);
        // The length comes from the decoded sound, so padding with silence up to the length of the
        // hold is part of what is checked.
        const qint64 lengthMs = qint64(samples.size()) * 1000 / kProbeRate;
        const qint64 callTone = toneMs(samples, kCallToneHz);
        const qint64 deviceTone = toneMs(samples, 440);
        // 100 ms allows five windows of error for encoding and edges, while a single window of the
        // clip's 440 Hz fails the test, since it would mean the camera's sound got through.
        QVERIFY2(qAbs(lengthMs - kHoldMs) <= 250 && qAbs(callTone - expectedToneMs) <= 100 && deviceTone == 0,
                 qPrintable(QStringLiteral("%1 ms long, the call's tone %2 ms, the device's %3 ms")
                                .arg(lengthMs)
                                .arg(callTone)
                                .arg(deviceTone)));
        // The note's own player opens it and shows its picture.
        std::unique_ptr<engine::VideoPlayback> player(video_.real->createPlayback(nullptr));
        // Both spies are connected before the source is set, so an early signal is not missed.
        QSignalSpy loaded(player.get(), &engine::VideoPlayback::loaded);
        QSignalSpy failed(player.get(), &engine::VideoPlayback::failed);
        player->setVolume(0);
        player->setSource(QUrl::fromLocalFile(path));
        player->play();
        // Also ends on a failure, so the player's own error is reported below instead of a
        // time-out.
        QTRY_VERIFY_WITH_TIMEOUT((loaded.size() == 1 && !player->currentFrame().isNull()) || !failed.isEmpty(),
                                 kMediaWaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.at(0).at(0).toString()));
        player->pause();
        // Only the 300 ms row gets here: at 0 there is nothing before the sound, and at 2000 the
        // slice would run past the end of a sound of about 1000 ms. The total alone does not show
        // where the tone lies, so the first 240 ms are checked for it, with 60 ms left for blurred
        // edges.
        if (soundLateMs > 0 && expectedToneMs > 0) {
            // Nothing of the call before it spoke: the tone starts where it did against the picture.
            const std::vector<double> before(samples.begin(),
                                             samples.begin() + qsizetype((soundLateMs - 60) * kProbeRate / 1000));
            QCOMPARE(toneMs(before, kCallToneHz), 0);
        }
    }

    // A picture the call's sound cannot be put into still goes out as it was recorded.
    void videoNoteOfACallGoesOutWithoutSoundWhenJoiningFails()
    {
        call_.begin();
        open(conversation());
        server_.clearJournal();
        parts_->notes().startVideo();
        QVERIFY(video_.last);
        // init() has emptied the clip, so the camera leaves 6000 placeholder bytes, which the real
        // library cannot join with a sound.
        video_.last->begin();
        clock_.advance(500ms);
        // One chunk as long as the hold, so the call owes no more sound at the release and the
        // clock is not moved on afterwards.
        call_.speak(500);
        parts_->notes().stopVideo();
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kMediaWaitMs);
        const QJsonObject sent = sentMessages().at(0);
        QCOMPARE(sent.value("fileType").toString(), QStringLiteral("video_note"));
        const QByteArray bytes = QCoro::waitFor(downloader_->get(QUrl(sent.value("fileUrl").toString())));
        // Byte for byte the camera's file, so the failed join neither changed nor replaced it.
        QCOMPARE(bytes, QByteArray(6000, 'v'));
    }

    // A document downloads into the private directory and the opener gets that path; another
    // message's file of the same-shaped name downloads its own bytes. No file GET carries a token.
    void documentsOpenTheirOwnFiles()
    {
        const QString c = conversation();
        const QString first = fixture(QStringLiteral("a.pdf"), "first document");
        const QString second = fixture(QStringLiteral("b.pdf"), "second document");
        // Both Cyrillic names are five letters and a space before "2024.pdf", so they become the
        // same file name once those characters are replaced; the third message is a runnable file.
        seed({{"messages",
               QJsonArray{QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"content", "Отчёт 2024.pdf"},
                                      {"fileUrl", first},
                                      {"fileName", "Отчёт 2024.pdf"},
                                      {"fileType", "document"},
                                      {"fileSize", 14}},
                          QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"content", "Сдача 2024.pdf"},
                                      {"fileUrl", second},
                                      {"fileName", "Сдача 2024.pdf"},
                                      {"fileType", "document"},
                                      {"fileSize", 15}},
                          QJsonObject{{"conversationId", c},
                                      {"senderId", "u-ann"},
                                      {"content", "setup.exe"},
                                      {"fileUrl", fixture(QStringLiteral("setup.exe"), "MZ")},
                                      {"fileName", "setup.exe"},
                                      {"fileType", "document"}}}}});
        open(c);
        QTRY_COMPARE_WITH_TIMEOUT(live<DocumentBubble>().size(), 3, kMediaWaitMs);
        // From here on the journal holds the requests made by opening the cards.
        server_.clearJournal();
        const QList<DocumentBubble*> cards = live<DocumentBubble>();
        QStringList paths;
        for (DocumentBubble* card : cards) {
            // One spy for each card, created before the opening; the loop waits for each to
            // finish, so the paths keep the order of the cards.
            QSignalSpy opened(card, &DocumentBubble::opened);
            card->openFile();
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kMediaWaitMs);
            paths << opened.at(0).at(0).toString();
        }
        // Two of three: the refused setup.exe still emits opened() but is not launched.
        QTRY_COMPARE(launched_.size(), 2);
        shoot(QStringLiteral("documents_light"));
        QCOMPARE(asked_, QStringList{QStringLiteral("setup.exe")});
        // Five letters and the space each turn into an underscore, which makes six for either
        // name.
        QCOMPARE(QFileInfo(paths[0]).fileName(), QStringLiteral("______2024.pdf"));
        QCOMPARE(QFileInfo(paths[1]).fileName(), QStringLiteral("______2024.pdf"));
        // With equal file names only the directory can differ; a shared path would let one
        // document be shown in place of the other.
        QVERIFY(paths[0] != paths[1]);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(paths[i].startsWith(temp_.path() + QStringLiteral("/private/")));
            QCOMPARE(launched_[i], QUrl::fromLocalFile(paths[i]));
            QFile f(paths[i]);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), i == 0 ? QByteArray("first document") : QByteArray("second document"));
        }
        const QJsonArray gets = server_.journal(QStringLiteral("/fixtures/a.pdf"));
        // Without this check the loop below would also pass if no file had been requested.
        QVERIFY(!gets.isEmpty());
        for (const QJsonValue& entry : server_.journal())
            if (entry.toObject().value("path").toString().startsWith(QLatin1String("/fixtures/")))
                QVERIFY(!entry.toObject().value("headers").toObject().contains(QStringLiteral("Authorization")));
    }

    // A bot answer in an analyst chat: coloured text, a badge, no listen marker, one card whose
    // tap sends its label exactly once per 1.5 s.
    void botAnswerSendsItsActionOnce()
    {
        const QString c = conversation(QStringLiteral("AI_ANALYST"));
        seed({{"messages",
               QJsonArray{QJsonObject{
                   {"conversationId", c},
                   {"senderId", "u-ann"},
                   {"content",
                    QStringLiteral("[C:green]OK[/C] **bold** [B:red]HOT[/B]\n[ACTION: "
                                   "Продолжить ]\n[LISTEN:x]")},
               }}}});
        // The answer is seeded first, so it arrives with the history and not as a live message.
        open(c);
        QTRY_COMPARE_WITH_TIMEOUT(live<AiBotContent>().size(), 1, kMediaWaitMs);
        AiBotContent* answer = live<AiBotContent>().at(0);
        QVERIFY(!answer->textView()->toPlainText().contains(QStringLiteral("[LISTEN")));
        QCOMPARE(answer->cards().size(), 1);
        shoot(QStringLiteral("bot_answer_light"));
        server_.clearJournal();
        // The two clicks follow each other with no wait, so the second falls inside the 1.5 s.
        QTest::mouseClick(answer->cards().at(0), Qt::LeftButton);
        QTest::mouseClick(answer->cards().at(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages().size(), 1, kMediaWaitMs);
        // The label is sent exactly as it stands between the colon and the bracket, with both
        // spaces kept.
        QCOMPARE(sentMessages().at(0).value("content").toString(), QStringLiteral(" Продолжить "));
        // Gives a message from the second click time to reach the server before the final count.
        QTest::qWait(200);
        QCOMPARE(sentMessages().size(), 1);
    }
};

// Creates the application object before the test object, which widgets need, and runs the private
// slots; the moc file included below supplies the slot table for this class.
QTEST_MAIN(ChatRoomMediaTest)
#include "chat_room_media_test.moc"
