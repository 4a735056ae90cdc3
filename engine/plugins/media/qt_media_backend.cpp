// The sound and media-device plugins over Qt Multimedia, built as a library of its own that the
// engine loads on the first call (see media_backend.h).

#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/qt_camera_photo.h"
#include "engine/plugins/media/qt_code_scanner.h"
#include "engine/plugins/media/qt_video_media.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/media/voice_take.h"
#include "engine/plugins/webrtc/webrtc_plugin.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QAudioSource>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace zorva::engine {

namespace {

class QtAudioPlayer final : public AudioPlayer {
public:
    explicit QtAudioPlayer(QObject* parent) : AudioPlayer(parent), output_(this), player_(this)
    {
        player_.setAudioOutput(&output_);
        connect(&player_, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
        connect(&player_, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
            setState(State::Stopped);
            emit errorOccurred(message);
        });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && player_.loops() == 1)
                setState(State::Completed);
        });
    }
    ~QtAudioPlayer() override
    {
        // Qt 6.4's GStreamer player, destroyed with its decoder in place, can be called back by
        // that decoder's pads going while the player is half gone (a call screen closed during its
        // ring crashed so): letting go of the source takes the decoder down while it is whole. Those
        // who listen to this player are going too, so what that changes is told nobody.
        QObject::disconnect(&player_, nullptr, this, nullptr);
        player_.stop();
        player_.setSource(QUrl());
    }

    void play(const QUrl& source) override
    {
        // Qt's player keeps a source given again as it was, and one that has played to its end
        // does not always start again (a ring played every few seconds fell silent after its second
        // time): the source is set anew, which starts it from the beginning.
        if (player_.source() == source)
            player_.setSource(QUrl());
        player_.setSource(source);
        player_.play();
        setState(State::Playing);
    }
    void pause() override
    {
        if (state_ != State::Playing)
            return;
        player_.pause();
        setState(State::Paused);
    }
    void resume() override
    {
        if (state_ != State::Paused)
            return;
        player_.play();
        setState(State::Playing);
    }
    void stop() override
    {
        player_.stop();
        setState(State::Stopped);
    }
    void seek(qint64 positionMs) override { player_.setPosition(positionMs); }
    void setVolume(double volume) override { output_.setVolume(float(qBound(0.0, volume, 1.0))); }
    void setLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    void setPlaybackRate(double rate) override { player_.setPlaybackRate(rate); }
    State state() const override { return state_; }
    qint64 positionMs() const override { return player_.position(); }
    qint64 durationMs() const override { return player_.duration(); }

private:
    void setState(State state)
    {
        if (state_ == state)
            return;
        state_ = state;
        emit stateChanged(state);
    }

    QAudioOutput output_;
    QMediaPlayer player_;
    State state_ = State::Stopped;
};

// Without decoders Qt's player cannot be made safely: every start reports the error instead.
class UndecodableAudioPlayer final : public AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;
    void play(const QUrl&) override
    {
        QTimer::singleShot(0, this, [this] { emit errorOccurred(QStringLiteral("no audio decoders installed")); });
    }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool) override {}
    State state() const override { return State::Stopped; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
};

class QtAudioRecorder final : public AudioRecorderPlugin {
public:
    bool hasInputDevice() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    using AudioRecorderPlugin::start;
    bool start(const QString& filePath, const RecordingFormat& format, QString* error) override
    {
        if (take_)
            return fail(error, QStringLiteral("a recording is already running"));
        if (!hasInputDevice())
            return fail(error, QStringLiteral("no microphone"));
        const QString suffix = QFileInfo(filePath).suffix().toLower();
        const auto written = [this](const QString& path) { emit finished(path); };
        const auto failed = [this](const QString& message) { emit errorOccurred(message); };
        VoiceTake* take = nullptr;
        bool started = false;
        if (next_ && next_->fits(suffix, format)) {
            take = std::exchange(next_, nullptr);
            started = take->begin(filePath, written, failed);
            // Its connection may have gone with a sound server that restarted since.
            if (!started)
                take->cancel();
        }
        if (!started) {
            QString why;
            take = makeVoiceTake(suffix, format, this, &why);
            if (!take)
                return fail(error, why);
            started = take->begin(filePath, written, failed);
        }
        if (!started) {
            const QString refusal = take->refusal();
            take->cancel();
            return fail(error, refusal);
        }
        take_ = take;
        loaded_.insert(suffix);
        // The next note of the same kind starts without building its pipeline at the press.
        QTimer::singleShot(0, this, [this, suffix, format] { prepare(suffix, format); });
        return true;
    }

    void prepare(const QString& suffix, const RecordingFormat& format) override
    {
        const QString kind = suffix.toLower();
        if (next_ && next_->fits(kind, format))
            return;
        // The take's plug-ins are loaded on a worker first: loaded here, the codec libraries held the
        // UI thread a fifth of a second right after a chat room's first frame. The take is built
        // here once they are in; a start meanwhile builds its own, waiting for what is loading.
        if (!loaded_.contains(kind)) {
            const bool started = loading_.contains(kind);
            loading_.insert(kind, format);
            if (!started)
                QThreadPool::globalInstance()->start([self = QPointer<QtAudioRecorder>(this), kind] {
                    loadVoiceTakeParts(kind);
                    // None once the program is ending.
                    QCoreApplication* app = QCoreApplication::instance();
                    if (!app)
                        return;
                    QMetaObject::invokeMethod(
                        app,
                        [self, kind] {
                            if (self)
                                self->partsLoaded(kind);
                        },
                        Qt::QueuedConnection);
                });
            return;
        }
        if (next_)
            next_->cancel();
        next_ = makeVoiceTake(kind, format, this, nullptr);
    }

    // The take goes on until the sound of the held time is in (see VoiceTake::release); `finished`
    // follows.
    void stop() override
    {
        if (take_)
            std::exchange(take_, nullptr)->release();
    }

    void cancel() override
    {
        if (take_)
            std::exchange(take_, nullptr)->cancel();
    }

    bool isRecording() const override { return take_ && take_->isRecording(); }

    bool startFed(const QString& filePath, const RecordingFormat& format, int pcmRate, QString* error) override
    {
        if (take_)
            return fail(error, QStringLiteral("a recording is already running"));
        if (pcmRate <= 0)
            return fail(error, QStringLiteral("no sound rate given"));
        QString why;
        VoiceTake* take = makeVoiceTake(QFileInfo(filePath).suffix().toLower(), format, this, &why, pcmRate);
        if (!take)
            return fail(error, why);
        const bool started = take->begin(
            filePath, [this](const QString& path) { emit finished(path); },
            [this](const QString& message) { emit errorOccurred(message); });
        if (!started) {
            const QString refusal = take->refusal();
            take->cancel();
            return fail(error, refusal);
        }
        take_ = take;
        fed_ = take;
        return true;
    }

    // Still after the release: the take waits for the sound of the time held.
    void feed(const QByteArray& pcm) override
    {
        if (fed_)
            fed_->feed(pcm);
    }

    bool startPcmStream(QString* error) override
    {
        stopPcmStream();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return fail(error, QStringLiteral("no microphone"));
        QAudioFormat format;
        format.setSampleRate(24000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return fail(error, QStringLiteral("the microphone cannot record 24 kHz mono 16-bit audio"));
        source_ = std::make_unique<QAudioSource>(device, format);
        // About 20 ms per chunk at 24 kHz.
        source_->setBufferSize(4 * 960);
        QIODevice* stream = source_->start();
        if (!stream || source_->error() != QAudio::NoError) {
            source_.reset();
            return fail(error, QStringLiteral("the microphone could not be opened"));
        }
        connect(stream, &QIODevice::readyRead, this, [this, stream] {
            const QByteArray chunk = stream->readAll();
            if (!chunk.isEmpty())
                emit pcmChunk(chunk);
        });
        connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
                emit errorOccurred(QStringLiteral("the microphone stopped"));
        });
        return true;
    }

    void stopPcmStream() override
    {
        if (!source_)
            return;
        source_->disconnect(this);
        source_->stop();
        source_.reset();
    }

    bool isStreaming() const override { return source_ != nullptr; }

private:
    static bool fail(QString* error, const QString& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    // Readies the take last asked for, now that its plug-ins are in.
    void partsLoaded(const QString& kind)
    {
        const RecordingFormat format = loading_.take(kind);
        loaded_.insert(kind);
        prepare(kind, format);
    }

    // The kinds of take whose plug-ins are loaded, and those loading with the format last asked for.
    QSet<QString> loaded_;
    QHash<QString, RecordingFormat> loading_;
    // The take being held; released ones finish on their own.
    QPointer<VoiceTake> take_;
    // Built and waiting for the next press.
    QPointer<VoiceTake> next_;
    // The take of handed-over sound, held or released, until it has finished.
    QPointer<VoiceTake> fed_;
    std::unique_ptr<QAudioSource> source_;
};

class DesktopWebRtc final : public WebRtcPlugin {
public:
    QList<MediaDeviceInfo> enumerateDevices() const override
    {
        QList<MediaDeviceInfo> devices;
        const QAudioDevice defaultInput = QMediaDevices::defaultAudioInput();
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::AudioInput,
                            device == defaultInput});
        const QAudioDevice defaultOutput = QMediaDevices::defaultAudioOutput();
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::AudioOutput,
                            device == defaultOutput});
        const QCameraDevice defaultCamera = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::VideoInput,
                            device == defaultCamera});
        return devices;
    }

    bool selectAudioOutput(const QString& deviceId) override
    {
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            if (QString::fromUtf8(device.id()) == deviceId) {
                selectedOutput_ = deviceId;
                return true;
            }
        return false;
    }

    QString selectedAudioOutput() const override { return selectedOutput_; }

private:
    QString selectedOutput_;
};

class QtMediaBackend final : public MediaBackend {
public:
    AudioPlayer* createPlayer(QObject* parent) override
    {
        if (!canDecodeMedia())
            return new UndecodableAudioPlayer(parent);
        return new QtAudioPlayer(parent);
    }
    std::unique_ptr<AudioRecorderPlugin> createRecorder() override { return std::make_unique<QtAudioRecorder>(); }
    std::unique_ptr<WebRtcPlugin> createWebRtc() override { return std::make_unique<DesktopWebRtc>(); }
    CodeScanner* createCodeScanner(QObject* parent) override { return createQtCodeScanner(parent); }
    CameraPhoto* createCameraPhoto(QObject* parent) override { return createQtCameraPhoto(parent); }
    VideoPlayback* createVideoPlayback(QObject* parent) override { return createQtVideoPlayback(parent); }
    VideoCamera* createVideoCamera(QObject* parent) override { return createQtVideoCamera(parent); }
    void joinSound(const QString& picture, const QString& sound, const QString& out, QObject* context,
                   std::function<void(const QString& error)> done) override
    {
        // The whole file is written at once, which takes a worker a second for a minute's note.
        QPointer<QObject> receiver(context);
        QThreadPool::globalInstance()->start([picture, sound, out, receiver, done = std::move(done)]() mutable {
            QString error;
            joinPictureAndSound(picture, sound, out, &error);
            // Back on the UI thread, where the receiver can be looked at safely.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [receiver, done = std::move(done), error] {
                    if (receiver)
                        done(error);
                },
                Qt::QueuedConnection);
        });
    }
    void prepare() override { prepareMediaDecoders(); }
};

}  // namespace

}  // namespace zorva::engine

extern "C" Q_DECL_EXPORT zorva::engine::MediaBackend* zorva_media_backend()
{
    static zorva::engine::QtMediaBackend backend;
    return &backend;
}
