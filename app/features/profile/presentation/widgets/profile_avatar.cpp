/*
 * Paints a round avatar with a glow, a ring and a camera badge, and reports left clicks.
 * setProfile stores what to show, and each paint asks the image cache for the picture, with
 * initials in its place until there is one. The cache's signals trigger a repaint, so a picture
 * that arrives later replaces the initials.
 */
#include "app/features/profile/presentation/widgets/profile_avatar.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/profile/presentation/widgets/profile_icons.h"
#include "app/features/profile/presentation/widgets/profile_metrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zorva {

namespace m = profile_metrics;

ProfileAvatar::ProfileAvatar(ImageCache* images, QWidget* parent) : QWidget(parent), images_(images)
{
    setObjectName(QStringLiteral("profileAvatar"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (images_) {
        auto repaintFor = [this](const QString& url) {
            // The cache reports every address it handles; only the one shown now matters,
            // including after setProfile has changed it.
            if (url == url_)
                update();
        };
        connect(images_, &ImageCache::ready, this, repaintFor);
        connect(images_, &ImageCache::failed, this, repaintFor);
    }
}

void ProfileAvatar::setProfile(const QString& initials, const QColor& accent, const QString& avatarUrl)
{
    initials_ = initials;
    accent_ = accent;
    url_ = avatarUrl;
    setAccessibleName(initials);
    update();
}

QImage ProfileAvatar::picture() const
{
    // A null image means "paint the initials", whether there is no address, no cache or no picture
    // yet.
    if (url_.isEmpty() || !images_)
        return {};
    return images_->image(url_);
}

QSize ProfileAvatar::sizeHint() const
{
    // Glow room on both sides, since a widget cannot paint outside its own rectangle.
    const int side = m::kAvatarSide + 2 * m::kAvatarGlowRoom;
    return {side, side};
}

void ProfileAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(m::kAvatarGlowRoom, m::kAvatarGlowRoom, m::kAvatarSide, m::kAvatarSide);
    paintBoxShadow(p, circle, CornerRadii::all(circle.width() / 2),
                   BoxShadow{withOpacity(accent_, 0.45), QPointF(0, 0), 12, 1});

    QRadialGradient fill(circle.center(), circle.width() / 2);
    fill.setColorAt(0, withOpacity(accent_, 0.85));
    fill.setColorAt(1, lerpColor(accent_, Qt::black, 0.35));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);

    const QImage image = picture();
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.save();
        p.setClipPath(clip);
        // Fills the circle without distortion: a 200 by 100 picture on a circle 50 wide becomes
        // 100 by 50, is centred, and loses 25 on each side to the clip.
        const QSizeF cover = QSizeF(image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(circle.center() - QPointF(cover.width() / 2, cover.height() / 2), cover), image);
        p.restore();
    } else {
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(m::kAvatarInitialsSize, 700));
        p.drawText(circle, Qt::AlignCenter, initials_);
    }

    const qreal ring = m::kAvatarRingWidth;
    p.setPen(QPen(accent_, ring));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving in by half its width keeps the ring inside the
    // circle.
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    // The camera badge, on the circle's lower right.
    const AppColorsExtension& c = AppColors::of(this);
    // The badge reaches 2 past the circle's right and bottom edges, into the glow room.
    const QRectF badge(circle.right() - m::kAvatarBadgeSide + 2, circle.bottom() - m::kAvatarBadgeSide + 2,
                       m::kAvatarBadgeSide, m::kAvatarBadgeSide);
    p.setPen(QPen(c.surface, 2));
    p.setBrush(c.primary);
    p.drawEllipse(badge);
    paintIcon(p, badge, profile_icons::kCamera, 14, Qt::white);
}

void ProfileAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the widget cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace zorva
