// Video playback and the round-note camera of the media library, over Qt Multimedia. Frames come
// through a video sink as pictures, so the app paints them itself (clipped to a circle).

#include "engine/plugins/media/qt_video_media.h"

#include "engine/plugins/media/video_media.h"

#include <QAudioInput>
#include <QAudioOutput>
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QThreadPool>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <mutex>

namespace zorva::engine {

namespace {

class QtVideoPlayback final : public VideoPlayback {
public:
    explicit QtVideoPlayback(QObject* parent) : VideoPlayback(parent), output_(this), sink_(this), player_(this)
    {
        player_.setAudioOutput(&output_);
        player_.setVideoSink(&sink_);
        connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // An invalid frame is skipped, so the last good picture stays available.
            if (!frame.isValid())
                return;
            frame_ = frame.toImage();
            emit frameChanged();
        });
        connect(&player_, &QMediaPlayer::positionChanged, this, &VideoPlayback::positionChanged);
        connect(&player_, &QMediaPlayer::durationChanged, this, &VideoPlayback::durationChanged);
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            emit playingChanged(state == QMediaPlayer::PlayingState);
        });
        // Qt reports one bad source twice (an error, then the invalid-media status): `failed`
        // comes once per source.
        connect(&player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& message) { fail(message); });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // The player can return to LoadedMedia later with the same source; answer_ lets only
            // the first one through.
            if (status == QMediaPlayer::LoadedMedia && answer_ == Answer::None) {
                answer_ = Answer::Loaded;
                emit loaded();
            } else if (status == QMediaPlayer::InvalidMedia) {
                fail(QStringLiteral("invalid media"));
            } else if (status == QMediaPlayer::EndOfMedia && player_.loops() == 1) {
                emit ended();
            }
        });
    }

    void setSource(const QUrl& source) override
    {
        // Reset before the player gets the source, because it may report a status while
        // setSource() is still running, and a reset afterwards would wipe that answer.
        answer_ = Answer::None;
        player_.setSource(source);
    }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void seek(qint64 positionMs) override { player_.setPosition(positionMs); }
    // Clamped to the range QAudioOutput uses: 1.5 becomes 1.0 and -0.2 becomes 0.
    void setVolume(double volume) override { output_.setVolume(float(qBound(0.0, volume, 1.0))); }
    void setLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
    qint64 positionMs() const override { return player_.position(); }
    qint64 durationMs() const override { return player_.duration(); }
    QSize videoSize() const override { return frame_.isNull() ? sink_.videoSize() : frame_.size(); }
    QImage currentFrame() const override { return frame_; }

private:
    // Both are declared before the player that uses them. Members are destroyed in reverse order,
    // so the player goes first.
    QAudioOutput output_;
    QVideoSink sink_;
    QMediaPlayer player_;
    // For a bad source the error arrives first and sets Failed, and the invalid-media status that
    // follows returns early. A source that has already loaded can still fail later, once.
    void fail(const QString& message)
    {
        if (answer_ == Answer::Failed)
            return;
        answer_ = Answer::Failed;
        emit failed(message);
    }

    // What has been reported for the current source; setSource() returns it to None.
    enum class Answer { None, Loaded, Failed };

    QImage frame_;
    Answer answer_ = Answer::None;
};

// Prefers a camera that says it faces the user. Many desktop webcams give no position, so the
// first one listed is the fallback; with no camera at all the result is a null device, which
// start() checks for.
QCameraDevice frontFirst()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice& c : cameras)
        if (c.position() == QCameraDevice::FrontFace)
            return c;
    return cameras.isEmpty() ? QCameraDevice() : cameras.first();
}

// The format closest to 720 by 480 ("medium"), else what the camera starts with.
QCameraFormat mediumFormat(const QCameraDevice& device)
{
    QCameraFormat best;
    int bestScore = INT_MAX;
    for (const QCameraFormat& f : device.videoFormats()) {
        // The score is the distance in width plus the distance in height: 640 by 480 scores 80 + 0
        // = 80 and 1280 by 720 scores 560 + 240 = 800, so the first wins. On a tie the format
        // listed earlier stays. With no formats listed the result is null and start() leaves the
        // camera's own choice.
        const int score = std::abs(f.resolution().width() - 720) + std::abs(f.resolution().height() - 480);
        if (score < bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

class QtVideoCamera final : public VideoCamera {
public:
    explicit QtVideoCamera(QObject* parent) : VideoCamera(parent) {}
    ~QtVideoCamera() override { stop(); }

    bool hasCamera() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    // Builds the whole chain anew and returns before the camera runs. Recording has to wait for
    // ready, which comes from the camera's activeChanged signal.
    void start() override
    {
        const QCameraDevice device = frontFirst();
        if (device.isNull()) {
            emit failed(QStringLiteral("no camera"));
            return;
        }
        session_ = std::make_unique<QMediaCaptureSession>();
        camera_ = std::make_unique<QCamera>(device);
        const QCameraFormat format = mediumFormat(device);
        if (!format.isNull())
            camera_->setCameraFormat(format);
        sink_ = std::make_unique<QVideoSink>();
        recorder_ = std::make_unique<QMediaRecorder>();
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink_.get());
        session_->setRecorder(recorder_.get());
        // Without a microphone audio_ is not created here, and the note can still be recorded as a
        // silent picture.
        if (!QMediaDevices::defaultAudioInput().isNull()) {
            audio_ = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
            session_->setAudioInput(audio_.get());
        }
        recorder_->setQuality(QMediaRecorder::NormalQuality);
        connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            frame_ = frame.toImage();
            emit frameChanged();
        });
        connect(camera_.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString& message) { emit failed(message); });
        connect(camera_.get(), &QCamera::activeChanged, this, [this](bool active) {
            // ready_ keeps the signal to one per start; stop() clears it, so the next start
            // announces itself again.
            if (active && !ready_) {
                ready_ = true;
                emit ready();
            }
        });
        connect(recorder_.get(), &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString& message) { emit failed(message); });
        connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    // A non-empty path_ means that a recording is wanted. The exchange empties it
                    // while handing it over, so one recording is announced once, and a stop after
                    // stop() has cleared path_ is not announced at all.
                    if (state == QMediaRecorder::RecordingState)
                        emit recordingStarted();
                    else if (state == QMediaRecorder::StoppedState && !path_.isEmpty())
                        emit recorded(std::exchange(path_, QString()));
                });
        camera_->start();
    }

    bool isReady() const override { return ready_; }

    void startRecording(const QString& path) override
    {
        if (!recorder_ || !ready_) {
            emit failed(QStringLiteral("camera not ready"));
            return;
        }
        // Set anew for every recording: a note of a call records the picture alone.
        session_->setAudioInput(deviceSound_ ? audio_.get() : nullptr);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder_->setMediaFormat(format);
        recorder_->setOutputLocation(QUrl::fromLocalFile(path));
        // Set before record(), so that a state change reported during that call already finds the
        // path.
        path_ = path;
        recorder_->record();
    }

    // Read only in startRecording(), so a change during a recording applies from the next one.
    void setDeviceSound(bool on) override { deviceSound_ = on; }

    // Ends the recording but leaves path_ in place, so that recorded follows from the recorder's
    // state change rather than from this call.
    void stopRecording() override
    {
        if (recorder_)
            recorder_->stop();
    }
    bool isRecording() const override
    {
        return recorder_ && recorder_->recorderState() == QMediaRecorder::RecordingState;
    }
    // Abandons a running recording: path_ has to be cleared before the recorder stops, or its
    // stopped state would announce the note as recorded. What was already written to disk is not
    // removed here. The camera objects stay until the next start() or destruction.
    void stop() override
    {
        path_.clear();
        if (recorder_)
            recorder_->stop();
        if (camera_)
            camera_->stop();
        ready_ = false;
    }
    QImage currentFrame() const override { return frame_; }

private:
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaRecorder> recorder_;
    std::unique_ptr<QAudioInput> audio_;
    QImage frame_;
    QString path_;
    bool ready_ = false;
    bool deviceSound_ = true;
};

// Stands in when the system's media framework cannot decode anything (its plugins are missing):
// Qt's player would not survive being made there, so every source fails instead.
class UndecodableVideoPlayback final : public VideoPlayback {
public:
    using VideoPlayback::VideoPlayback;
    void setSource(const QUrl&) override
    {
        // Reported from the event loop, after setSource() has returned, so a caller may connect to
        // failed after setting the source. The timer is tied to this object and does not fire once
        // it is gone.
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("no video decoders installed")); });
    }
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool) override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    QSize videoSize() const override { return {}; }
    QImage currentFrame() const override { return {}; }
};

}  // namespace

// The first call asks Qt for the formats it can decode, and the answer is kept for the life of the
// process, so decoders installed meanwhile are not noticed. A second thread calling during that
// first query waits for its result.
bool canDecodeMedia()
{
    static const bool can = !QMediaFormat().supportedFileFormats(QMediaFormat::Decode).isEmpty();
    return can;
}

void prepareMediaDecoders()
{
    // Runs the first query on a pool thread ahead of need, so a later factory call finds the
    // answer ready or waits only for the rest. Repeated calls queue nothing more.
    static std::once_flag started;
    std::call_once(started, [] { QThreadPool::globalInstance()->start([] { canDecodeMedia(); }); });
}

VideoPlayback* createQtVideoPlayback(QObject* parent)
{
    // Checked before any player is made. The caller gets an object either way and learns of
    // missing decoders through failed.
    if (!canDecodeMedia())
        return new UndecodableVideoPlayback(parent);
    return new QtVideoPlayback(parent);
}

VideoCamera* createQtVideoCamera(QObject* parent) { return new QtVideoCamera(parent); }

}  // namespace zorva::engine
