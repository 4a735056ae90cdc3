/*
 * Takes a still from a video for a preview tile, and plays a video over the whole parent widget.
 * videoThumbnail() loads the source in a muted player, grabs a frame and encodes it;
 * VideoThumbnail paints the result and passes its address on when tapped. FullScreenVideoPlayer
 * tries a downloaded temporary file, then the file cache's copy, and plays whichever loads. The
 * long work runs in coroutines, and a widget can be destroyed while one is suspended, so they hold
 * QPointers and test them before touching members again.
 */
#include "app/features/chat_room/presentation/chat_media/video_player.h"

#include "app/core/files/file_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/chat_room/presentation/chat_media/media_format.h"
#include "app/features/chat_room/presentation/chat_media/media_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcVideoPlayer, "zorva.messenger.video")

namespace zorva {

// Gives JPEG bytes at most 440 px wide, or none for a null frame. An 880 x 480 frame becomes 440 x
// 240, while a narrower one keeps its size. JPEG has no alpha channel, hence the RGB32 conversion.
// It touches no widget, which lets videoThumbnail() run it off the UI thread.
QByteArray encodeThumbnail(const QImage& frame)
{
    if (frame.isNull())
        return {};
    const QImage scaled = frame.width() > 440 ? frame.scaledToWidth(440, Qt::SmoothTransformation) : frame;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 75);
    return bytes;
}

// Returns empty bytes on failure, whether from a missing plugin, a failed load or no frame in
// time. The clock is held by reference across the suspensions, so it must outlive the task.
QCoro::Task<QByteArray> videoThumbnail(engine::VideoMediaPlugin* plugin, QUrl source, Clock& clock, QObject* owner)
{
    if (!plugin)
        co_return QByteArray();
    QPointer<engine::VideoPlayback> video = plugin->createPlayback(owner);
    // Whatever way this ends, the player goes with it (unless its owner took it first).
    const auto dropPlayer = qScopeGuard([video] { delete video.data(); });
    // The guard above is already set, which does no harm here: deleting a null pointer does
    // nothing.
    if (!video)
        co_return QByteArray();
    video->setVolume(0);
    auto loading = loadVideo(video, source, clock, std::chrono::seconds(20));
    const VideoLoad loaded = co_await std::move(loading);
    // The owner may have been destroyed during the wait and taken the player with it, so video is
    // tested again after a suspension before it is used.
    if (!loaded.ok || !video)
        co_return QByteArray();
    // Loading may already have brought a frame; playback is started only if it has not, and is
    // paused again once the wait for one ends.
    if (video->currentFrame().isNull()) {
        // Listening before playing: the first frame may come at once.
        auto framing = nextVideoFrame(video, clock, std::chrono::seconds(10));
        video->play();
        co_await std::move(framing);
        if (!video)
            co_return QByteArray();
        video->pause();
    }
    const QImage frame = video->currentFrame();
    if (frame.isNull())
        co_return QByteArray();
    // The lambda holds its own QImage, so the encoding does not depend on the player while it runs
    // on another thread.
    auto encoding = runOffUiThread([frame] { return encodeThumbnail(frame); });
    const QByteArray bytes = co_await std::move(encoding);
    co_return bytes;
}

// A QCoro task runs at once up to its first suspension, so load() already starts inside this
// constructor and relies on the members initialised above.
VideoThumbnail::VideoThumbnail(QString url, ChatMediaServices services, std::function<void(const QString&)> onTap,
                               QWidget* parent)
    : QWidget(parent), url_(std::move(url)), services_(std::move(services)), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    startDetached(load(), QStringLiteral("[VideoThumbnail]"));
}

QCoro::Task<> VideoThumbnail::load()
{
    QPointer<VideoThumbnail> self(this);
    QByteArray bytes;
    // An address the downloader does not allow is not opened at all; the bytes stay empty and the
    // tile ends up with its fallback icon.
    if (PlainDownloader::isAllowed(QUrl(url_))) {
        // The player is this widget's, so that leaving the room ends the work with it.
        auto making = videoThumbnail(services_.video, QUrl(url_), mediaClock(services_), this);
        bytes = co_await std::move(making);
    }
    if (!self)
        co_return;
    if (!bytes.isEmpty())
        still_ = QImage::fromData(bytes, "JPEG");
    // Set on failure too: paintEvent() reads done_ with a null still_ as "no picture to come" and
    // replaces the spinner with an icon.
    done_ = true;
    update();
}

// QWidget ignores a press by default, which would pass it to the parent. Accepting it makes this
// widget the one that receives the release.
void VideoThumbnail::mousePressEvent(QMouseEvent* event) { event->accept(); }

void VideoThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onTap_)
        onTap_(url_);
}

void VideoThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    if (!still_.isNull()) {
        // Scales the still to cover the tile and centres it, so the overhang is cut by the rounded
        // clip. An 880 x 480 still in a 220 x 220 tile is drawn about 403 px wide, from x = -92.
        const QSizeF s = QSizeF(still_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), still_);
    } else {
        p.fillRect(rect(), QColor(0, 0, 0, 222));
        // Without a still the tile shows a spinner while load() runs, then an icon once it has
        // given up.
        if (!done_) {
            p.setPen(QPen(AppColors::of(this).primary, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), 90 * 16, -270 * 16);
        } else {
            paintIcon(p, QRectF(rect()), 0xE04B, 48, QColor(255, 255, 255, 138));
        }
    }
    // The badge is painted last, over the still, the spinner or the icon alike.
    const QRectF badge(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 138));
    p.drawEllipse(badge);
    paintIcon(p, badge, 0xE037, 32, Qt::white);
}

FullScreenVideoPlayer::FullScreenVideoPlayer(QString url, ChatMediaServices services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), services_(std::move(services))
{
    // Promises Qt that each paint covers the widget, which paintEvent() keeps by filling it with
    // black first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    if (parent) {
        // The player is not in a layout, so it watches its parent's resize events to go on
        // covering it.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    startDetached(initVideo(), QStringLiteral("[VideoPlayer]"));
}

FullScreenVideoPlayer::~FullScreenVideoPlayer()
{
    hideTimer_.reset();
    // Set only after a finished download, this names the temporary file made for this player. The
    // file cache's copy is never stored here and so is left alone.
    if (!streamedPath_.isEmpty())
        QFile::remove(streamedPath_);
}

bool FullScreenVideoPlayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is passed on, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Makes a new player for the source and reports whether it loaded. initVideo() may call it twice,
// so a player left from the first attempt is let go before the next is made.
QCoro::Task<bool> FullScreenVideoPlayer::load(QUrl source)
{
    if (!services_.video)
        co_return false;
    if (video_)
        video_->deleteLater();
    video_ = services_.video->createPlayback(this);
    if (!video_)
        co_return false;
    // The player is a child of this widget, so a null video after the wait can also mean that this
    // is gone. The function then returns without touching a member.
    QPointer<engine::VideoPlayback> video = video_;
    auto loading = loadVideo(video, source, mediaClock(services_), std::chrono::seconds(30));
    const VideoLoad result = co_await std::move(loading);
    if (!video)
        co_return false;
    if (!result.ok)
        qCInfo(lcVideoPlayer).noquote() << "[VideoPlayer] Play error:" << result.error;
    co_return result.ok;
}

// Tries two sources in turn. An exception from either is logged and counts as a failed attempt, so
// a broken download still leads to the cache.
QCoro::Task<> FullScreenVideoPlayer::initVideo()
{
    QPointer<FullScreenVideoPlayer> self(this);
    bool ok = false;
    // 1. The address with the app's User-Agent, through the downloader.
    try {
        if (services_.downloader && services_.temp && services_.temp->ensureDirectory()) {
            const QString path = services_.temp->pathOf(QStringLiteral("play_vid_%1.%2")
                                                            .arg(QDateTime::currentMSecsSinceEpoch())
                                                            .arg(mediaformat::videoExtension(url_)));
            QList<std::pair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent)}};
            co_await services_.downloader->download(QUrl(url_), path, PlainDownloader::Progress(), headers);
            if (!self)
                co_return;
            // Recorded before load(), so that the destructor removes the file even when it turns
            // out not to play.
            streamedPath_ = path;
            const QUrl local = QUrl::fromLocalFile(path);
            ok = co_await load(local);
        }
    } catch (const std::exception& e) {
        qCInfo(lcVideoPlayer).noquote() << "[VideoPlayer] network set-up failed:" << e.what();
    }
    // Tested outside the try as well, because the widget may have gone while a download was
    // failing or a player was loading.
    if (!self)
        co_return;
    // 2. The file cache's copy.
    if (!ok) {
        try {
            if (services_.mediaCache) {
                const QString path = co_await services_.mediaCache->getSingleFile(url_);
                if (!self)
                    co_return;
                const QUrl local = QUrl::fromLocalFile(path);
                ok = co_await load(local);
            }
        } catch (const std::exception& e) {
            qCInfo(lcVideoPlayer).noquote() << "[VideoPlayer] cached set-up failed:" << e.what();
        }
    }
    if (!self)
        co_return;
    if (!ok) {
        const AppLocalizations* t = AppLocalizations::of(this);
        // Both attempts failed: the message goes through the services' bar, since the player
        // itself closes right after.
        if (services_.showBar)
            services_.showBar(t ? t->messengerVideoPlaybackError() : QStringLiteral("Could not play video"),
                              std::chrono::milliseconds(4000), true, std::nullopt, {});
        close();
        co_return;
    }
    // From here on the play button and the seek bar are painted and answer taps. video_ is the
    // player that loaded, and its signals now cause the repaints.
    initialized_ = true;
    connect(video_, &engine::VideoPlayback::frameChanged, this, qOverload<>(&QWidget::update));
    connect(video_, &engine::VideoPlayback::positionChanged, this, qOverload<>(&QWidget::update));
    connect(video_, &engine::VideoPlayback::durationChanged, this, qOverload<>(&QWidget::update));
    connect(video_, &engine::VideoPlayback::playingChanged, this, qOverload<>(&QWidget::update));
    video_->play();
    scheduleHide();
    update();
}

// Hides the controls 3 s after the latest call, since storing the new timer replaces the earlier
// one. Without a clock they stay until a tap hides them.
void FullScreenVideoPlayer::scheduleHide()
{
    if (!services_.clock)
        return;
    QPointer<FullScreenVideoPlayer> self(this);
    hideTimer_ = services_.clock->startTimer(std::chrono::seconds(3), false, [self] {
        if (self) {
            self->showControls_ = false;
            self->update();
        }
    });
}

void FullScreenVideoPlayer::toggleControls()
{
    // A hide timer still running after the controls are hidden by hand only hides them again;
    // showing them starts a fresh one.
    showControls_ = !showControls_;
    if (showControls_)
        scheduleHide();
    update();
}

void FullScreenVideoPlayer::togglePlay()
{
    if (!video_ || !initialized_)
        return;
    if (video_->isPlaying())
        video_->pause();
    else
        video_->play();
    scheduleHide();
    update();
}

void FullScreenVideoPlayer::seekTo(double fraction)
{
    // The duration stays at 0 or below while it is unknown, and a fraction of it would mean
    // nothing.
    if (!video_ || video_->durationMs() <= 0)
        return;
    // A fraction of 0.25 in an 80 000 ms video seeks to 20 000 ms; values beyond the ends are held
    // at 0 or the full length.
    video_->seek(qint64(std::clamp(fraction, 0.0, 1.0) * double(video_->durationMs())));
    scheduleHide();
}

void FullScreenVideoPlayer::saveVideo()
{
    // save() sets saving_ before it first suspends, so a second tap is already refused when
    // startDetached() returns.
    if (saving_)
        return;
    startDetached(save(), QStringLiteral("[VideoPlayer]"));
}

// Downloads a separate copy, gives it to the gallery and reports the outcome. The player may be
// closed meanwhile, so the services and both texts are taken before the download, and the result
// is shown even if the widget has gone.
QCoro::Task<> FullScreenVideoPlayer::save()
{
    QPointer<FullScreenVideoPlayer> self(this);
    const ChatMediaServices services = services_;  // the bar outlives the player
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString savedText = t ? t->chatVideoSavedToGallery() : QStringLiteral("Video saved to gallery");
    const QString errorText = t ? t->chatSavingError() : QStringLiteral("Saving error");
    saving_ = true;
    update();
    QString failure;
    QString path;
    try {
        // Missing services are thrown as a DownloadError so that they share the path of a failed
        // download: clean up, then show the error.
        if (!services.downloader || !services.temp || !services.temp->ensureDirectory() || !services.gallery)
            throw DownloadError(QStringLiteral("saving is not available"));
        path = services.temp->pathOf(QStringLiteral("save_vid_%1.%2")
                                         .arg(QDateTime::currentMSecsSinceEpoch())
                                         .arg(mediaformat::videoExtension(url_)));
        co_await services.downloader->download(QUrl(url_), path);
        QString error;
        // An empty result is treated as the gallery's failure, with the reason in error.
        if (services.gallery->saveVideo(path, {}, &error).isEmpty())
            throw DownloadError(error);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The temporary copy goes on success and on failure; path is empty only if the attempt ended
    // before a name was made.
    if (!path.isEmpty())
        QFile::remove(path);
    if (services.showBar) {
        if (failure.isEmpty())
            services.showBar(savedText, std::chrono::seconds(2), false, std::nullopt, {});
        else
            services.showBar(errorText + QStringLiteral(": ") + failure, std::chrono::seconds(3), true, std::nullopt,
                             {});
    }
    // Members are touched only if the player still exists; clearing saving_ lets the button be
    // used again.
    if (self) {
        saving_ = false;
        update();
    }
}

// Deletion waits for the event loop because close() is called from this object's own handlers and
// from initVideo(), which are still running. Hiding takes the player off the screen at once.
void FullScreenVideoPlayer::close()
{
    hide();
    emit closed();
    deleteLater();
}

// These rectangles serve both painting and hit tests, so a change moves the picture and its tap
// area together. In an 800 x 600 player the play button covers y 496 to 544 and the bar x 72 to
// 728, leaving 72 px on each side for the times.
QRectF FullScreenVideoPlayer::backRect() const { return QRectF(12, 12, 44, 44); }
QRectF FullScreenVideoPlayer::saveRect() const { return QRectF(width() - 56, 12, 44, 44); }
QRectF FullScreenVideoPlayer::playRect() const { return QRectF(width() / 2.0 - 24, height() - 16 - 88, 48, 48); }
QRectF FullScreenVideoPlayer::barRect() const { return QRectF(16 + 56, height() - 16 - 30, width() - 32 - 112, 24); }

void FullScreenVideoPlayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else if (event->key() == Qt::Key_Space)
        togglePlay();
    else
        QWidget::keyPressEvent(event);
}

void FullScreenVideoPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Hidden controls do not react: a tap then only brings them back. When they are shown, a tap
    // that hits none of them hides them.
    if (showControls_) {
        if (backRect().contains(at)) {
            close();
            return;
        }
        if (saveRect().contains(at)) {
            saveVideo();
            return;
        }
        if (initialized_ && playRect().contains(at)) {
            togglePlay();
            return;
        }
        // The thin bar gets 8 px more above and below to be easier to hit. At a height of 600 that
        // is y 546 to 586, which still starts 2 px under the play button.
        if (initialized_ && barRect().adjusted(0, -8, 0, 8).contains(at)) {
            // In an 800 px wide player a tap at x = 400 gives (400 - 72) / 656 = 0.5.
            seekTo((at.x() - barRect().left()) / barRect().width());
            return;
        }
    }
    toggleControls();
}

void FullScreenVideoPlayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Qt::black);
    const QColor white(255, 255, 255, 230);
    if (!initialized_) {
        p.setPen(QPen(white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36), 90 * 16, -270 * 16);
    } else if (video_) {
        const QImage frame = video_->currentFrame();
        if (!frame.isNull()) {
            QSizeF s = QSizeF(frame.size());
            // Fits the whole frame and leaves black bars: 1920 x 1080 in 800 x 600 becomes 800 x
            // 450, drawn from y = 75.
            s.scale(size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), frame);
        }
    }
    if (!showControls_)
        return;
    // Back and save are painted before the test for initialized_, as both already work while the
    // video loads.
    paintIcon(p, backRect(), 0xE5C4, 28, white);                                        // arrow_back
    paintIcon(p, saveRect(), 0xE2C4, 28, saving_ ? QColor(255, 255, 255, 90) : white);  // download
    if (!initialized_ || !video_)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(playRect());
    paintIcon(p, playRect(), video_->isPlaying() ? 0xE034 : 0xE037, 36, Qt::white);
    const qint64 duration = video_->durationMs();
    // An unknown duration puts the knob at the start instead of dividing by zero. At 30 000 of 120
    // 000 ms the fraction is 0.25, so on a 656 px bar the knob stands 164 px in.
    const double fraction = duration > 0 ? std::clamp(double(video_->positionMs()) / double(duration), 0.0, 1.0) : 0;
    const QRectF bar = barRect();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(bar.left(), bar.center().y() - 2, bar.width(), 4), 2, 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(bar.left(), bar.center().y() - 2, bar.width() * fraction, 4), 2, 2);
    p.drawEllipse(QPointF(bar.left() + bar.width() * fraction, bar.center().y()), 6, 6);
    p.setPen(QColor(255, 255, 255, 178));
    p.setFont(AppFonts::inter(12));
    // The elapsed time is aligned right and the total left, so both sit close to the ends of the
    // bar whatever their length.
    p.drawText(QRectF(16, bar.top(), 52, bar.height()), Qt::AlignRight | Qt::AlignVCenter,
               readerDigits(mediaformat::formatDuration(video_->positionMs()), languageCodeOf(this)));
    p.drawText(QRectF(bar.right() + 4, bar.top(), 52, bar.height()), Qt::AlignLeft | Qt::AlignVCenter,
               readerDigits(mediaformat::formatDuration(duration), languageCodeOf(this)));
}

}  // namespace zorva
