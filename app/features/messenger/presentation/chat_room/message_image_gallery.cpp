/*
 * Draws a full-cover picture viewer inside its parent and turns keys, clicks and cache signals
 * into page changes or repaints. `index_` is the shared state: showPage moves it, and painting,
 * hit testing and the counter read it. The button boxes come from the same three functions for
 * drawing and for clicks, so what is seen and what reacts stay together. Closing hides the widget,
 * announces it and then lets the event loop delete it.
 */
#include "app/features/messenger/presentation/chat_room/message_image_gallery.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_fonts.h"

#include <QKeyEvent>
#include <QPainter>

namespace zorva {

namespace {

constexpr char32_t kClose = 0xE5CD;
constexpr char32_t kPrevious = 0xE5CB;  // chevron_left
constexpr char32_t kNext = 0xE5CC;      // chevron_right
constexpr char32_t kBrokenImage = 0xE3AD;

}  // namespace

MessageImageGallery::MessageImageGallery(QStringList urls, QStringList heroTags, int initialIndex, ImageCache* images,
                                         QWidget* parent)
    : QWidget(parent), urls_(std::move(urls)), tags_(std::move(heroTags)), images_(images)
{
    setObjectName(QStringLiteral("messageImageGallery"));
    // paintEvent fills the whole rectangle with black, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    // An index outside the list falls back to the first picture: with 5 urls, 5 or -1 becomes 0.
    index_ = initialIndex >= 0 && initialIndex < urls_.size() ? initialIndex : 0;
    if (images_) {
        // A picture that arrives for another page changes nothing on screen, so only the current
        // url repaints.
        connect(images_, &ImageCache::ready, this, [this](const QString& url) {
            if (index_ < urls_.size() && url == urls_[index_])
                update();
        });
        connect(images_, &ImageCache::failed, this, qOverload<>(&QWidget::update));
    }
    // Cover the room as it resizes.
    if (parent) {
        // Qt does not resize a child along with its parent, so the filter follows later resizes
        // and the next line sets the first size.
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

// Indexes outside the list are ignored, so the arrow keys can pass `index_ - 1` on the first page
// without a check; paging does not wrap around.
void MessageImageGallery::showPage(int index)
{
    if (index < 0 || index >= urls_.size() || index == index_)
        return;
    index_ = index;
    update();
}

QRectF MessageImageGallery::closeRect() const { return QRectF(width() - 56, 12, 44, 44); }
QRectF MessageImageGallery::previousRect() const { return QRectF(12, height() / 2.0 - 28, 56, 56); }
QRectF MessageImageGallery::nextRect() const { return QRectF(width() - 68, height() / 2.0 - 28, 56, 56); }

// Runs inside the widget's own key and mouse handlers, so deletion must wait until they have
// returned; receivers of `closed` still see a live object.
void MessageImageGallery::close()
{
    hide();
    emit closed();
    deleteLater();
}

bool MessageImageGallery::eventFilter(QObject* watched, QEvent* event)
{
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

// An arrow reacts under the same index condition that paintEvent uses to draw it, so a hidden
// arrow cannot be clicked.
void MessageImageGallery::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (closeRect().contains(at))
        close();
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
    // The side margins of 80 clear the arrows, which end 68 from the edge; the top margin of 64
    // clears the close button and counter, which end at 56.
    const QRectF area = QRectF(rect()).adjusted(80, 64, -80, -32);
    if (!image.isNull()) {
        QSizeF size = QSizeF(image.size());
        // Pictures are shrunk but not enlarged: in an 800 x 600 widget the area is 640 x 504, so
        // 1280 x 720 becomes 640 x 360 while 100 x 100 keeps its size.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, image);
    } else if (images_ && images_->hasFailed(url)) {
        paintIcon(p, area, kBrokenImage, 56, QColor(255, 255, 255, 150));
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree: this starts at the top and runs three quarters
        // of a circle clockwise, as a still waiting mark.
        p.drawArc(QRectF(area.center().x() - 18, area.center().y() - 18, 36, 36), 90 * 16, -270 * 16);
    }
    const QColor chrome(255, 255, 255, 230);
    const QColor badge(255, 255, 255, 36);
    // The visible disc is 4 smaller on each side than the clickable box: the 44 wide close box
    // shows a disc of 36.
    auto round = [&](const QRectF& box, char32_t glyph) {
        p.setPen(Qt::NoPen);
        p.setBrush(badge);
        p.drawEllipse(box.adjusted(4, 4, -4, -4));
        paintIcon(p, box, glyph, box.width() * 0.55, chrome);
    };
    round(closeRect(), kClose);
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
