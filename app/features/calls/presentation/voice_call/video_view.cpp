#include "app/features/calls/presentation/voice_call/video_view.h"

#include "app/core/media_room/room.h"

#include <QDateTime>
#include <QPainter>

namespace zorva {

VideoView::VideoView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    ticker_.setInterval(kFrameIntervalMs);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        // Painted again only for a new picture: a still stream or a paused one costs no painting.
        const qint64 before = frame_.cacheKey();
        const QSize sourceBefore = sourceSize_;
        takeFrame();
        if (frame_.cacheKey() != before || sourceSize_ != sourceBefore)
            update();
    });
}

void VideoView::setTrack(std::weak_ptr<Room> room, const QString& identity, const QString& trackSid)
{
    room_ = std::move(room);
    identity_ = identity;
    trackSid_ = trackSid;
    frame_ = QImage();
    updateTicking();
    update();
}

void VideoView::clearTrack() { setTrack({}, {}, {}); }

void VideoView::setScale(Scale scale)
{
    if (scale_ != scale) {
        scale_ = scale;
        update();
    }
}

void VideoView::setMirrored(bool mirrored)
{
    if (mirrored_ != mirrored) {
        mirrored_ = mirrored;
        update();
    }
}

void VideoView::setViewTransform(const QTransform& transform)
{
    view_ = transform;
    update();
}

QRectF VideoView::pictureRect() const
{
    const QSizeF area = size();
    QSizeF picture = QSizeF(sourceSize_);
    picture.scale(area, scale_ == Scale::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
}

QSize VideoView::drawnSize() const { return view_.mapRect(pictureRect()).size().toSize(); }

void VideoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTicking();
}

void VideoView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTicking();
}

void VideoView::updateTicking()
{
    const bool tick = isVisible() && !trackSid_.isEmpty();
    if (tick && !ticker_.isActive())
        ticker_.start();
    else if (!tick)
        ticker_.stop();
}

void VideoView::takeFrame()
{
    const std::shared_ptr<Room> room = room_.lock();
    if (room && !trackSid_.isEmpty()) {
        // The picture's own proportions, once the track tells them.
        const QSize actual = room->videoSize(identity_, trackSid_);
        if (!actual.isEmpty())
            sourceSize_ = actual;
    }
    // Asked at the size it is drawn, zoom included, so painting copies it unscaled (a zoomed shared
    // screen stays sharp) and the media server sends the layer that fits the tile. Not capped at
    // the size arriving now: that may be a smaller layer, and asking above it is what brings the
    // larger one; the pipeline never makes a picture above its source's size.
    const QSize size = drawnSize();
    frame_ = room && !trackSid_.isEmpty() && !size.isEmpty()
        ? room->videoFrame(identity_, trackSid_, size, QDateTime::currentMSecsSinceEpoch())
        : QImage();
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (frame_.isNull() || (frame_.size() != drawnSize() && frame_.size() != sourceSize_))
        takeFrame();
    const QImage& frame = frame_;
    const QRectF target = pictureRect();
    // Black only where the picture leaves room: filling under a picture that covers the view
    // would write every pixel twice.
    if (frame.isNull() || !view_.mapRect(target).contains(QRectF(rect())))
        p.fillRect(rect(), Qt::black);
    if (frame.isNull())
        return;
    // A frame of the drawn size needs no smoothing; a smaller one is scaled up smoothly.
    if (frame.size() != drawnSize())
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.setTransform(view_);
    if (mirrored_) {
        p.translate(target.center().x(), 0);
        p.scale(-1, 1);
        p.translate(-target.center().x(), 0);
    }
    p.drawImage(target, frame);
}

}  // namespace zorva
