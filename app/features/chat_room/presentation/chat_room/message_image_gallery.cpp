/*
 * Draws a picture pager and its buttons by hand in a single paint handler, without child widgets.
 * The state is small: the shown index, the zoom, the two button callbacks and their busy flags;
 * the setters store a value and ask for a repaint. paintEvent reads that state and takes the
 * picture from the image cache, whose ready and failed signals bring the next repaint. Painting
 * and click handling share the same rectangle methods, so a button is moved in one place.
 */
#include "app/features/chat_room/presentation/chat_room/message_image_gallery.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_fonts.h"
#include "app/l10n/app_localizations.h"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace zorva {

namespace {

// Code points from Unicode's private use area: they show as icons only in the font paintIcon draws
// with.
constexpr char32_t kClose = 0xE5CD;
constexpr char32_t kPrevious = 0xE5CB;  // chevron_left
constexpr char32_t kNext = 0xE5CC;      // chevron_right
constexpr char32_t kBrokenImage = 0xE3AD;
constexpr char32_t kDownload = 0xE2C4;
constexpr char32_t kShare = 0xE80D;

}  // namespace

MessageImageGallery::MessageImageGallery(QStringList urls, QStringList heroTags, int initialIndex, ImageCache* images,
                                         QWidget* parent)
    : QWidget(parent), urls_(std::move(urls)), tags_(std::move(heroTags)), images_(images)
{
    setObjectName(QStringLiteral("messageImageGallery"));
    // Promises Qt that paintEvent covers the whole widget, so no background is cleared first; the
    // black fill there keeps the promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    // An index outside the list falls back to 0. With an empty list 0 is itself past the end,
    // which is why later reads compare index_ with urls_.size().
    index_ = initialIndex >= 0 && initialIndex < urls_.size() ? initialIndex : 0;
    if (images_) {
        connect(images_, &ImageCache::ready, this, [this](const QString& url) {
            if (index_ < urls_.size() && url == urls_[index_])
                update();
        });
        // A failure repaints whatever its address; the overload chosen is update() without
        // arguments, so those of the signal are dropped.
        connect(images_, &ImageCache::failed, this, qOverload<>(&QWidget::update));
    }
    // Cover the room as it resizes.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

QString MessageImageGallery::counterText() const
{
    if (urls_.size() < 2)
        return {};
    return QStringLiteral("%1 / %2").arg(index_ + 1).arg(urls_.size());
}

void MessageImageGallery::showPage(int index)
{
    // The arrow keys pass index_ - 1 and index_ + 1 unchecked, so paging stops at the ends here
    // instead of wrapping. Asking for the current page also returns, which keeps its zoom.
    if (index < 0 || index >= urls_.size() || index == index_)
        return;
    index_ = index;
    zoom_ = 1.0;
    update();
}

void MessageImageGallery::setActions(std::function<void(const QString&)> save,
                                     std::function<void(const QString&)> share)
{
    save_ = std::move(save);
    share_ = std::move(share);
    update();
}

void MessageImageGallery::setSaving(bool saving)
{
    saving_ = saving;
    update();
}

void MessageImageGallery::setSharing(bool sharing)
{
    sharing_ = sharing;
    update();
}

void MessageImageGallery::triggerSave()
{
    // The busy check sits here because the click handler does not make it: a click on a greyed
    // button arrives and does nothing.
    if (save_ && !saving_ && index_ < urls_.size())
        save_(urls_[index_]);
}

void MessageImageGallery::triggerShare()
{
    if (share_ && !sharing_ && index_ < urls_.size())
        share_(urls_[index_]);
}

void MessageImageGallery::setZoom(double zoom)
{
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    update();
}

void MessageImageGallery::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QWidget::wheelEvent(event);
        return;
    }
    // A wheel notch is 120 units, so one notch multiplies the zoom by 1.1 (1.0, 1.1, 1.21) and a
    // notch back divides by it; smaller deltas give a matching part of a step.
    setZoom(zoom_ * std::pow(1.1, event->angleDelta().y() / 120.0));
    event->accept();
}

bool MessageImageGallery::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative change: 0.1 takes a zoom of 2.0 to 2.2.
            setZoom(zoom_ * (1.0 + gesture->value()));
            return true;
        }
    }
    return QWidget::event(event);
}

// The top buttons are 44 wide and start 56 (close), 104 (save) and 152 (share) from the right
// edge, which leaves 4 pixels between neighbours. The places are fixed, so hiding save leaves
// share where it is.
QRectF MessageImageGallery::closeRect() const { return QRectF(width() - 56, 12, 44, 44); }
QRectF MessageImageGallery::previousRect() const { return QRectF(12, height() / 2.0 - 28, 56, 56); }
QRectF MessageImageGallery::nextRect() const { return QRectF(width() - 68, height() / 2.0 - 28, 56, 56); }
QRectF MessageImageGallery::saveRect() const { return QRectF(width() - 104, 12, 44, 44); }
QRectF MessageImageGallery::shareRect() const { return QRectF(width() - 152, 12, 44, 44); }

void MessageImageGallery::close()
{
    // Reached from this widget's own key and mouse handlers, so deletion waits for the event loop;
    // receivers of closed() still find a whole object.
    hide();
    emit closed();
    deleteLater();
}

bool MessageImageGallery::eventFilter(QObject* watched, QEvent* event)
{
    // The parent already has its new size when this event arrives. The event is not consumed, so
    // the parent handles it as well.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MessageImageGallery::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Left: showPage(index_ - 1); return;
    case Qt::Key_Right: showPage(index_ + 1); return;
    default: QWidget::keyPressEvent(event);
    }
}

void MessageImageGallery::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // The first match wins, and each optional button is tested under the condition that paintEvent
    // draws it with; change both together, or an invisible button takes clicks.
    if (closeRect().contains(at))
        close();
    else if (save_ && saveRect().contains(at))
        triggerSave();
    else if (share_ && shareRect().contains(at))
        triggerShare();
    else if (index_ > 0 && previousRect().contains(at))
        showPage(index_ - 1);
    else if (index_ + 1 < urls_.size() && nextRect().contains(at))
        showPage(index_ + 1);
}

void MessageImageGallery::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Qt::black);
    const QString url = index_ < urls_.size() ? urls_[index_] : QString();
    const QImage image = images_ && !url.isEmpty() ? images_->image(url) : QImage();
    const QRectF area = QRectF(rect()).adjusted(80, 64, -80, -32);
    if (!image.isNull()) {
        QSizeF size = QSizeF(image.size());
        // Only shrinks: a smaller picture keeps its own size at zoom 1. In a 1000×700 widget the
        // area is 840×604, so a 1600×900 picture becomes 840×472.5, and zoom 2 doubles that around
        // the same centre.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        size *= zoom_;
        const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, image);
    } else if (images_ && images_->hasFailed(url)) {
        // Says which picture cannot be shown, never a bare broken icon.
        paintIcon(p, QRectF(area.left(), area.center().y() - 64, area.width(), 64), kBrokenImage, 56,
                  QColor(255, 255, 255, 150));
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString name = QUrl(url).fileName();
        p.setPen(QColor(255, 255, 255, 200));
        p.setFont(AppFonts::inter(15));
        p.drawText(
            QRectF(area.left(), area.center().y() + 8, area.width(), 48), Qt::AlignHCenter | Qt::AlignTop,
            p.fontMetrics().elidedText(t ? t->chatCannotShowImage(name) : name, Qt::ElideMiddle, int(area.width())));
    } else {
        // No picture and no known failure: a still three-quarter ring, clockwise from the top. Qt
        // counts arcs in sixteenths of a degree, negative spans running clockwise.
        p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(area.center().x() - 18, area.center().y() - 18, 36, 36), 90 * 16, -270 * 16);
    }
    const QColor chrome(255, 255, 255, 230);
    const QColor badge(255, 255, 255, 36);
    auto round = [&](const QRectF& box, char32_t glyph) {
        p.setPen(Qt::NoPen);
        p.setBrush(badge);
        p.drawEllipse(box.adjusted(4, 4, -4, -4));
        paintIcon(p, box, glyph, box.width() * 0.55, chrome);
    };
    round(closeRect(), kClose);
    auto action = [&](const QRectF& box, char32_t glyph, bool busy) {
        paintIcon(p, box, glyph, 26, busy ? QColor(255, 255, 255, 90) : chrome);
    };
    if (save_)
        action(saveRect(), kDownload, saving_);
    if (share_)
        action(shareRect(), kShare, sharing_);
    if (index_ > 0)
        round(previousRect(), kPrevious);
    if (index_ + 1 < urls_.size())
        round(nextRect(), kNext);
    const QString counter = counterText();
    if (!counter.isEmpty()) {
        p.setPen(chrome);
        p.setFont(AppFonts::inter(15, 600));
        p.drawText(QRectF(0, 12, width(), 44), Qt::AlignCenter, counter);
    }
}

}  // namespace zorva
