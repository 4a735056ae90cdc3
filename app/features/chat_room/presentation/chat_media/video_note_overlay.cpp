/*
 * Drives one recording through the phases Initializing, Recording, Busy and Closed. The camera's
 * signals push it on: ready starts the recording, recordingStarted starts the clock, and recorded
 * brings the file. stop() moves it to Busy, from where the file goes straight to handOver(), or
 * waits in joinCallSound() until the call's sound has ended too. The run ends in Closed, either
 * with a path given to onRecorded or through cancel() and onCancel. phase_ is what turns away late
 * signals and repeated releases.
 */
#include "app/features/chat_room/presentation/chat_media/video_note_overlay.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/voice/call_note_sound.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/media/video_media.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

Q_LOGGING_CATEGORY(lcVideoNote, "zorva.messenger.videonote")

namespace zorva {

// Connects the camera's signals to the phases; nothing opens until start(). The camera may be
// null, in which case start() ends the run through cancel().
VideoNoteOverlay::VideoNoteOverlay(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), camera_(setup_.camera)
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (camera_) {
        // camera_ deletes the camera, so a Qt parent must not delete it a second time.
        camera_->setParent(nullptr);
        connect(camera_.get(), &engine::VideoCamera::frameChanged, this, qOverload<>(&QWidget::update));
        connect(camera_.get(), &engine::VideoCamera::ready, this, [this] {
            // A ready signal that arrives after cancel() finds Closed and must not begin a
            // recording.
            if (phase_ != Phase::Initializing)
                return;
            if (releasedEarly_) {
                cancel(QStringLiteral("released before recording began"));
                return;
            }
            startRecording();
        });
        connect(camera_.get(), &engine::VideoCamera::recordingStarted, this, [this] {
            if (phase_ != Phase::Initializing)
                return;
            recording_ = true;
            // A release that fell between the request to record and this signal could only leave
            // its flag. It is honoured here, before the phase reaches Recording, so nothing is
            // sent.
            if (releasedEarly_) {
                cancel(QStringLiteral("released before recording began"));
                return;
            }
            phase_ = Phase::Recording;
            seconds_ = 0;
            // The ring reads this monotonic stamp while the pill's text counts ticks in seconds_.
            // Both begin here, when the camera reports that it records, not when it was asked to.
            startedAtMs_ = setup_.clock->monotonicMs();
            if (callSound_)
                callSound_->pictureStarted();
            tickTimer_ = setup_.clock->startTimer(std::chrono::seconds(1), true, [this] { tick(); });
            update();
        });
        connect(camera_.get(), &engine::VideoCamera::recorded, this, &VideoNoteOverlay::onRecordedFile);
        connect(camera_.get(), &engine::VideoCamera::failed, this, [this](const QString& message) {
            // A picture already recorded goes out whatever the released camera reports.
            if (!picturePath_.isEmpty())
                return;
            // isReady() tells the two start-up failures apart in the log: the camera did not open,
            // or it opened and the recording did not begin.
            const char* what = phase_ == Phase::Initializing
                ? (camera_->isReady() ? "Start recording error: " : "Camera init error: ")
                : "Stop recording error: ";
            cancel(QString::fromLatin1(what) + message);
        });
    }
}

VideoNoteOverlay::~VideoNoteOverlay()
{
    // The timer's callback holds this, so it goes before anything else is torn down.
    tickTimer_.reset();
    if (camera_)
        camera_->stop();
}

void VideoNoteOverlay::start()
{
    // The zero timer lets start() return before onCancel runs, and as it is bound to this it is
    // dropped if the overlay is destroyed first.
    if (!camera_ || !camera_->hasCamera()) {
        // Without a camera the overlay opens and closes at once.
        QTimer::singleShot(0, this, [this] { cancel(QStringLiteral("Camera init error: no camera")); });
        return;
    }
    camera_->start();
}

void VideoNoteOverlay::startRecording()
{
    // The directory has to exist before the camera is given a path inside it.
    if (!setup_.temp || !setup_.temp->ensureDirectory()) {
        cancel(QStringLiteral("Start recording error: no private directory"));
        return;
    }
    rawPath_ = setup_.temp->pathOf(QStringLiteral("video_note_raw_%1.mp4").arg(QDateTime::currentMSecsSinceEpoch()));
    // The call's sound is chosen at the start and kept to the end, whatever the call does meanwhile.
    const bool ofCall = setup_.callMicrophone && setup_.callMicrophone->inCall() && setup_.video;
    // ofCall also needs the video plugin, since nothing else here can join the sound to the
    // picture; without it a note made during a call keeps the device's microphone. The sound is
    // started before the camera is asked to record.
    if (ofCall) {
        callSound_ = std::make_unique<CallNoteSound>(*setup_.callMicrophone, *setup_.clock);
        callSound_->start();
    }
    // Must precede startRecording(): for a call note the camera leaves the device's sound out, as
    // the call's is joined in later.
    camera_->setDeviceSound(!ofCall);
    camera_->startRecording(rawPath_);
}

void VideoNoteOverlay::stopAndSend()
{
    if (phase_ == Phase::Initializing) {
        // Nothing is recorded yet: the recording must not begin without the button held.
        releasedEarly_ = true;
        // Cancels at once unless the camera is ready and recordingStarted is still on its way. In
        // that case the flag alone is left and that signal's handler ends the run.
        if (recording_ || !camera_ || !camera_->isReady())
            cancel(QStringLiteral("released before recording began"));
        return;
    }
    stop();
}

void VideoNoteOverlay::stop()
{
    if (phase_ != Phase::Recording)
        return;
    // Busy is set before the sound and the camera are told to end, because onRecordedFile() and
    // joinCallSound() drop results that come in another phase, and an answer could come at once.
    phase_ = Phase::Busy;
    tickTimer_.reset();
    if (callSound_)
        callSound_->release([this] {
            callSoundReady_ = true;
            joinCallSound();
        });
    camera_->stopRecording();
    update();
}

void VideoNoteOverlay::tick()
{
    if (phase_ != Phase::Recording)
        return;
    // The 60th tick calls stop(); a release after that finds Busy and does nothing.
    ++seconds_;
    update();
    if (seconds_ >= kMaxSeconds)
        stop();  // the 60-second cut: the clip goes out and the recording ends
}

void VideoNoteOverlay::onRecordedFile(const QString& path)
{
    if (phase_ != Phase::Busy || !picturePath_.isEmpty())
        return;
    if (callSound_) {
        // The path is stored before the camera is stopped, so that a failure reported while it
        // closes is ignored by the failed handler.
        picturePath_ = path;
        camera_->stop();
        joinCallSound();
        return;
    }
    handOver(path);
}

void VideoNoteOverlay::joinCallSound()
{
    // Called when the sound is released and when the picture arrives, in either order. The first
    // call returns because the other half is missing, the second goes on, and joining_ allows a
    // single run. callSoundReady_ also implies that callSound_ exists.
    if (!callSoundReady_ || picturePath_.isEmpty() || phase_ != Phase::Busy || joining_)
        return;
    joining_ = true;
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QString sound = setup_.temp->pathOf(QStringLiteral("video_note_sound_%1.wav").arg(stamp));
    const QString joined = setup_.temp->pathOf(QStringLiteral("video_note_%1.mp4").arg(stamp));
    const QString picture = picturePath_;
    const auto withoutSound = [this, picture](const QString& why) {
        // The user's picture still goes out: a note without the call's sound, never no note.
        qCInfo(lcVideoNote).noquote() << "[VideoNote] Stop recording error: the call's sound is left out:" << why;
        handOver(picture);
    };
    // A failed write may leave part of the file behind, so it is removed before the picture goes
    // out alone.
    if (!callSound_->writeWave(sound)) {
        QFile::remove(sound);
        withoutSound(QStringLiteral("cannot write it"));
        return;
    }
    setup_.video->joinSound(picture, sound, joined, this,
                            [this, picture, sound, joined, withoutSound](const QString& error) {
                                // The wave file served only the join and goes on either outcome.
                                // The picture is deleted only once the join has succeeded, since
                                // until then it is the fallback.
                                QFile::remove(sound);
                                if (!error.isEmpty()) {
                                    withoutSound(error);
                                    return;
                                }
                                QFile::remove(picture);
                                phase_ = Phase::Closed;
                                if (setup_.onRecorded)
                                    setup_.onRecorded(joined);
                            });
}

void VideoNoteOverlay::handOver(const QString& path)
{
    const QString copy = setup_.temp->pathOf(QStringLiteral("video_note_%1.%2")
                                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                                 .arg(mediaformat::clipExtension(path)));
    // QFile::copy() refuses to overwrite an existing file, so the target name is cleared first.
    QFile::remove(copy);
    if (copy.isEmpty() || !QFile::copy(path, copy)) {
        cancel(QStringLiteral("Stop recording error: cannot copy the clip"));
        return;
    }
    QFile::remove(path);
    // Closed comes before camera_->stop(): a failure raised there reaches cancel(), which returns
    // at once, so onCancel cannot follow a finished note.
    phase_ = Phase::Closed;
    camera_->stop();
    if (setup_.onRecorded)
        setup_.onRecorded(copy);
}

void VideoNoteOverlay::cancel(const QString& logLine)
{
    // Keeps onCancel to one call, and from following onRecorded.
    if (phase_ == Phase::Closed)
        return;
    qCInfo(lcVideoNote).noquote() << "[VideoNote]" << logLine;
    // The phase changes first, for signals that stopping the camera may raise; the camera is
    // stopped before its raw file is deleted.
    phase_ = Phase::Closed;
    tickTimer_.reset();
    callSound_.reset();
    if (camera_)
        camera_->stop();
    if (!rawPath_.isEmpty())
        QFile::remove(rawPath_);
    if (setup_.onCancel)
        setup_.onCancel();
}

QString VideoNoteOverlay::timeText() const
{
    return readerDigits(mediaformat::recordingTime(seconds_), languageCodeOf(this));
}

double VideoNoteOverlay::ringProgress() const
{
    if (phase_ != Phase::Recording && phase_ != Phase::Busy)
        return 0;
    // 15 000 ms after the start this gives 15 000 / 60 000 = 0.25. It keeps counting in Busy, and
    // the clamp holds it at 1 past 60 s.
    const double ms = double(setup_.clock->monotonicMs() - startedAtMs_);
    return std::clamp(ms / (kMaxSeconds * 1000.0), 0.0, 1.0);
}

void VideoNoteOverlay::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 230));
    // In a 400 x 800 overlay d is min(260, 560) = 260, and the circle's centre sits 20 px above
    // the middle to leave room for the line below.
    const qreal d = std::min(width() * 0.65, height() * 0.7);
    const QRectF circle(width() / 2.0 - d / 2, height() / 2.0 - d / 2 - 20, d, d);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    const QImage frame = camera_ ? camera_->currentFrame() : QImage();
    if (!frame.isNull()) {
        // Covers the circle without distortion: a 640 x 480 frame in a 260 px circle becomes about
        // 347 x 260, and the clip cuts the sides. The mirroring affects this preview only, not the
        // file.
        const QSizeF s = QSizeF(frame.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(
            QRectF(circle.center().x() - s.width() / 2, circle.center().y() - s.height() / 2, s.width(), s.height()),
            frame.mirrored(true, false));
    } else {
        p.fillRect(circle, QColor(30, 30, 30));
    }
    // Drops the clip, as the ring lies 6 px outside the circle and would be cut away.
    p.restore();
    if (phase_ == Phase::Initializing) {
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(circle.center().x() - 16, circle.center().y() - 16, 32, 32), 90 * 16, -270 * 16);
    }
    const QRectF ring = circle.adjusted(-6, -6, 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 40), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(c.error, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16 is
    // therefore the top and a negative span runs clockwise: progress 0.25 gives -1440, a quarter
    // turn.
    p.drawArc(ring, 90 * 16, -int(360 * 16 * ringProgress()));
    if (phase_ == Phase::Recording || phase_ == Phase::Busy) {
        const QRectF pill(circle.center().x() - 40, circle.bottom() - 44, 80, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(c.error);
        p.drawRoundedRect(pill, 13, 13);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(pill.left() + 14, pill.center().y()), 4, 4);
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(13, 700));
        // The text starts 22 px in, clear of the dot, which covers 10 to 18 px.
        p.drawText(pill.adjusted(22, 0, -6, 0), Qt::AlignCenter, timeText());
    }
    p.setPen(QColor(255, 255, 255, 220));
    p.setFont(AppFonts::inter(15, 500));
    const AppLocalizations* t = AppLocalizations::of(this);
    p.drawText(QRectF(0, ring.bottom() + 18, width(), 24), Qt::AlignCenter,
               t ? t->videoNoteReleaseToSend() : QString());
}

}  // namespace zorva
