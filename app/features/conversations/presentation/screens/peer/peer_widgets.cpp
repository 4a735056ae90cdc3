/*
 * Provides the widgets shared by these screens: a stack of pages laid over one screen, a title
 * bar, a gradient or outlined button and a ringed avatar. The stack keeps a result handler at the
 * same index as its page, and a pop calls that handler once the page below is showing again. The
 * bar and the button look up theme colours while painting, but the bar's title is a label whose
 * palette has to be set again by recolor(). The avatar repaints when the image cache reports on
 * the address it shows.
 */
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/joined_tree.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_logging.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zorva {

// share_target_screen.cpp logs through this category as well.
Q_LOGGING_CATEGORY(lcPeerProfile, "zorva.messenger.peer")

namespace m = peer_metrics;
namespace g = peer_glyphs;

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {}

// The search starts at the parent, so a PageStack passed in finds the stack around it and not
// itself. A null widget gives null.
PageStack* PageStack::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<PageStack*>(w))
            return stack;
    return nullptr;
}

void PageStack::push(QWidget* page, ResultHandler onResult)
{
    if (!page)
        return;
    // Pads the list for pages added with addWidget() instead of push(), so a handler always lands
    // at its page's index. With one such page, count() is 1: the list grows to one empty handler
    // and onResult goes to index 1, where the new page will be.
    handlers_.resize(size_t(count()));
    handlers_.push_back(std::move(onResult));
    addWidget(page);
    tellJoinedTree(page);
    setCurrentWidget(page);
}

void PageStack::pop(const QVariant& result)
{
    if (count() <= 1)
        return;
    QWidget* page = widget(count() - 1);
    // Taken out while count() still includes the page, because the index is worked out from it.
    // The size check covers pages that were added on top without push() and have no entry.
    ResultHandler handler =
        handlers_.size() >= size_t(count()) ? std::move(handlers_[size_t(count() - 1)]) : ResultHandler{};
    handlers_.resize(size_t(count() - 1));
    removeWidget(page);
    // removeWidget() only takes the page out of the stack. Deletion waits for the event loop, as
    // pop() may be running inside a signal of this very page.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    // Comes last, when pages and handlers agree again, so the handler may itself push or pop.
    if (handler)
        handler(result);
}

PeerAppBar::PeerAppBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(m::kAppBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    back_ = new GlyphToolButton(g::arrowBack, &AppColorsExtension::textPrimary, 22, this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QAbstractButton::clicked, this, &PeerAppBar::backRequested);
    row->addWidget(back_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    // With the Ignored policy below, this keeps a long title from widening the bar; the label just
    // gets the room the buttons leave.
    title_->setMinimumWidth(1);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(2);
    row->addLayout(actions_);
    recolor();
}

void PeerAppBar::setTitle(const QString& title)
{
    // title() reads this property, so its answer does not depend on what the label displays.
    title_->setProperty("fullText", title);
    title_->setText(title);
    title_->setToolTip(title);
}

QString PeerAppBar::title() const { return title_->property("fullText").toString(); }

void PeerAppBar::setDark(bool dark)
{
    dark_ = dark;
    back_->setColor(dark ? ThemedColor(Qt::white) : ThemedColor(&AppColorsExtension::textPrimary));
    recolor();
}

void PeerAppBar::setBackVisible(bool visible) { back_->setVisible(visible); }

void PeerAppBar::addAction(QWidget* action) { actions_->addWidget(action); }

// Needs title_, so the constructor calls it after building the row. Only the label's palette is
// changed, not the bar's own, so the PaletteChange handler that calls this does not trigger
// itself.
void PeerAppBar::recolor()
{
    QFont font = title_->font();
    font.setPixelSize(dark_ ? 14 : 18);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, dark_ ? QColor(Qt::white) : AppColors::of(this).textPrimary);
    title_->setPalette(palette);
    update();
}

void PeerAppBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const AppColorsExtension& c = AppColors::of(this);
    p.fillRect(rect(), dark_ ? QColor(Qt::black) : c.surface);
    if (!dark_) {
        p.setPen(QPen(withOpacity(c.border, 0.7), 1));
        // Half a pixel up from the edge puts the 1 px line exactly on the bottom pixel row.
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

void PeerAppBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

GradientActionButton::GradientActionButton(char32_t glyph, const QString& text, QWidget* parent)
    : HoverButton(parent), glyph_(glyph)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Switches the style for good: nothing in this class clears outlined_. The colour is resolved at
// each paint, so it follows the theme.
void GradientActionButton::setOutlined(const ThemedColor& foreground)
{
    outlined_ = foreground;
    update();
}

QSize GradientActionButton::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(15);
    // paintEvent() leaves the label width() - 60, so the 72 added here gives 12 px to spare at the
    // hinted width.
    return {QFontMetrics(font).horizontalAdvance(text()) + 72, m::kActionHeight};
}

QSize GradientActionButton::minimumSizeHint() const { return {80, m::kActionHeight}; }

void GradientActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor foreground = Qt::white;
    if (outlined_) {
        foreground = outlined_->resolve(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(isHovered() && isEnabled() ? withOpacity(c.textPrimary, 0.04) : QColor(Qt::transparent));
    } else {
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        // Each end falls back on its own to a plain primary colour when the palette has no valid
        // gradient colour for it.
        fill.setColorAt(0, c.primaryGradient.from.isValid() ? c.primaryGradient.from : c.primary);
        fill.setColorAt(1, c.primaryGradient.to.isValid() ? c.primaryGradient.to : c.primaryDark);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        if (isHovered())
            p.setOpacity(0.92);
    }
    p.drawRoundedRect(box, m::kActionRadius, m::kActionRadius);
    // Replaces the hover opacity set for the fill, so hovering does not fade the label. A disabled
    // button dims only its icon and text.
    p.setOpacity(isEnabled() ? 1.0 : 0.6);
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics fm(font);
    const int iconPx = 20;
    // The 40 is the 8 px gap plus 16 px at each side. A button 200 wide gives the label at most
    // 140, so the content is at most 168 wide and starts at 16.
    const QString label = fm.elidedText(text(), Qt::ElideRight, width() - iconPx - 40);
    const int total = iconPx + 8 + fm.horizontalAdvance(label);
    const int left = (width() - total) / 2;
    paintIcon(p, QRectF(left, (height() - iconPx) / 2.0, iconPx, iconPx), glyph_, iconPx, foreground);
    p.setFont(font);
    p.setPen(foreground);
    p.drawText(QRect(left + iconPx + 8, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

RingAvatar::RingAvatar(int diameter, ImageCache* images, QWidget* parent)
    : QWidget(parent), diameter_(diameter), images_(images)
{
    setFixedSize(diameter, diameter);
    if (images_) {
        // The cache is shared and reports on every address, so others are ignored. It is not owned
        // and is read again in paintEvent(), so it has to outlive the avatar.
        connect(images_, &ImageCache::ready, this, [this](const QString& url) {
            if (url_ && *url_ == url)
                update();
        });
        connect(images_, &ImageCache::failed, this, [this](const QString& url) {
            if (url_ && *url_ == url)
                update();
        });
    }
}

void RingAvatar::set(const QString& initial, const QColor& accent, const std::optional<QString>& url, int initialPx)
{
    initial_ = initial;
    accent_ = accent;
    url_ = url;
    initialPx_ = initialPx;
    update();
}

void RingAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    // For a diameter of 40, the outer circle is 38 wide, the 2 px ring reaches in to 34 and the
    // disc is 30, which leaves a 2 px gap between ring and disc.
    const qreal ring = diameter_ >= 80 ? m::kAvatarRing : 2;
    p.setPen(QPen(accent_, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(outer.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    const QRectF disc = outer.adjusted(ring + 2, ring + 2, -ring - 2, -ring - 2);
    QRadialGradient shade(disc.center(), disc.width() / 2);
    shade.setColorAt(0, accent_.lighter(120));
    shade.setColorAt(1, accent_.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(disc);
    const QImage picture = url_ && images_ ? images_->image(*url_) : QImage();
    if (!picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(disc);
        p.setClipPath(clip);
        // Fills the disc without distortion and crops the excess: on a disc of 30, a 200x100
        // picture becomes 60x30 and loses 15 px at each side.
        const QSizeF scaled = QSizeF(picture.size()).scaled(disc.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(disc.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(initialPx_);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, initial_);
}

}  // namespace zorva
