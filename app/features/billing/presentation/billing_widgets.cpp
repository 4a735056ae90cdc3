/*
 * Builds and paints the small widgets that the wallet pages and the insufficient-funds sheet are
 * put together from. Constructors lay out the child widgets and fix the sizes, and later setters
 * only change texts or add a button. The painted pieces look up their colours during painting,
 * from the theme that applies to the widget, so no colour value is cached here. Two widgets change
 * after construction: the section header moves its margin when the layout direction flips, and the
 * message view adds its button on first request.
 */
#include "app/features/billing/presentation/billing_widgets.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/card_metrics.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/billing/presentation/billing_metrics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

namespace m = billing_metrics;

BillingAppBar::BillingAppBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(m::kAppBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, m::kPagePadding, 8);
    row->setSpacing(8);
    back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, m::kAppBarButton, this);
    back_->setObjectName(QStringLiteral("backButton"));
    // The text is looked up under Qt's own QFileDialog context, so Qt's translations can supply it
    // without an entry in the app's strings.
    back_->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // The navigator is looked up at click time, because the bar may not yet sit under one
        // while it is being built. Without a navigator the click does nothing.
        Navigator* navigator = Navigator::of(this);
        if (!navigator)
            return;
        if (navigator->canPop())
            navigator->pop();
        else
            navigator->go(QString::fromLatin1(routes::kMessenger));
    });
    row->addWidget(back_);
    title_ = new TextBlock({}, TextStyle{22, 700, 1.2, {}});
    title_->setObjectName(QStringLiteral("appBarTitle"));
    title_->setColor(&AppColorsExtension::textPrimary);
    row->addWidget(title_, 1, Qt::AlignVCenter);
}

void BillingAppBar::setTitle(const QString& title) { title_->setText(title); }
QString BillingAppBar::title() const { return title_->text(); }

SectionHeader::SectionHeader(QWidget* parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setSpacing(8);
    // Needs row_ but not caption_, so it can run before the caption exists.
    placeCaption();
    caption_ = new TextBlock({}, TextStyle{16, 700, 1.3, {}});
    caption_->setColor(&AppColorsExtension::textPrimary);
    row_->addWidget(caption_, 1, Qt::AlignVCenter);
    // At this minimum height the accent bar keeps 4 pixels free above and below.
    setMinimumHeight(m::kAccentBarHeight + 8);
}

void SectionHeader::placeCaption()
{
    // A layout's margins do not follow the direction: the bar's gap moves with the bar.
    const int gap = m::kAccentBarWidth + 10;
    if (layoutDirection() == Qt::RightToLeft)
        row_->setContentsMargins(0, 0, gap, 0);
    else
        row_->setContentsMargins(gap, 0, 0, 0);
}

void SectionHeader::changeEvent(QEvent* event)
{
    // Only the margins need moving here; paintEvent reads the direction itself each time it draws
    // the bar.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeCaption();
    QWidget::changeEvent(event);
}

void SectionHeader::setText(const QString& text) { caption_->setText(text); }
QString SectionHeader::text() const { return caption_->text(); }
// Goes after the caption, whose stretch of 1 pushes it to the far end. Each call appends another
// widget and does not replace an earlier one.
void SectionHeader::setTrailing(QWidget* button) { row_->addWidget(button, 0, Qt::AlignVCenter); }

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::of(this).primary);
    // The bar is drawn by hand at the edge where the line starts, inside the gap that placeCaption
    // reserves. Both must test the direction the same way, or the caption would run over the bar.
    const int x = layoutDirection() == Qt::RightToLeft ? width() - m::kAccentBarWidth : 0;
    p.drawRoundedRect(QRectF(x, (height() - m::kAccentBarHeight) / 2.0, m::kAccentBarWidth, m::kAccentBarHeight), 2, 2);
}

ThinDivider::ThinDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void ThinDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).border); }

GlyphBadge::GlyphBadge(char32_t glyph, int glyphSize, const ThemedColor& color, int circle, QWidget* parent)
    : QWidget(parent), glyph_(glyph), glyphSize_(glyphSize), color_(color), circle_(circle)
{
    // Relies on glyphSize_ and circle_, which the initialiser list has already set.
    setFixedSize(sizeHint());
}

QSize GlyphBadge::sizeHint() const
{
    // The larger of the two wins, so the glyph is not cut off by a small or absent circle.
    // MessageView passes glyph size 56 and leaves circle at 0, which gives a 56 by 56 badge.
    const int side = std::max(circle_, glyphSize_);
    return {side, side};
}

void GlyphBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.resolve(this);
    // A circle of 0 means no tint, and only the glyph is drawn.
    if (circle_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color, 0.14));
        p.drawEllipse(rect());
    }
    paintIcon(p, rect(), glyph_, glyphSize_, color);
}

MessageView::MessageView(char32_t glyph, const ThemedColor& iconColor, QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(m::kPagePadding * 2, 0, m::kPagePadding * 2, 0);
    column_->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    column_->addStretch(1);
    column_->addWidget(new GlyphBadge(glyph, 56, iconColor), 0, Qt::AlignHCenter);
    title_ = new TextBlock({}, TextStyle{16, 600, 1.4, {}}, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("messageTitle"));
    title_->setColor(&AppColorsExtension::textPrimary);
    column_->addWidget(title_);
    subtitle_ = new TextBlock({}, TextStyle{14, 400, 1.4, {}}, Qt::AlignHCenter);
    subtitle_->setObjectName(QStringLiteral("messageSubtitle"));
    subtitle_->setColor(&AppColorsExtension::textSecondary);
    // A hidden widget takes no room in the layout, so a message without a second text leaves no
    // gap. setTexts shows or hides it again on each call.
    subtitle_->hide();
    column_->addWidget(subtitle_);
    column_->addStretch(1);
}

void MessageView::setTexts(const QString& title, const QString& subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString MessageView::title() const { return title_->text(); }
QString MessageView::subtitle() const { return subtitle_->text(); }

LoadingButton* MessageView::button()
{
    if (!button_) {
        button_ = new LoadingButton({}, this);
        button_->setMinimumWidth(200);
        button_->setMaximumWidth(280);
        // The last layout item is the closing stretch, so count() - 1 puts the button after the
        // subtitle and before that stretch. With the five items from the constructor the index is
        // 4.
        column_->insertWidget(column_->count() - 1, button_, 0, Qt::AlignHCenter);
    }
    return button_;
}

UnderlinedLink::UnderlinedLink(qreal pixelSize, QWidget* parent) : QAbstractButton(parent), pixelSize_(pixelSize)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Maximum stops a layout from widening the link past its text, so empty space beside the words
    // does not react to clicks.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont UnderlinedLink::textFont() const
{
    // Shared by sizeHint and paintEvent, so the text is measured with the same font it is drawn
    // in.
    QFont font = AppFonts::inter(pixelSize_, 500);
    font.setUnderline(true);
    return font;
}

QSize UnderlinedLink::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void UnderlinedLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = AppColors::of(this).primary;
    p.setPen(isDown() ? withOpacity(color, 0.75) : color);
    p.setFont(textFont());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, text());
}

BillingCard::BillingCard(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    const int pad = CardMetrics::kPadding;
    column_->setContentsMargins(pad, pad, pad, pad);
    column_->setSpacing(0);
}

void BillingCard::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr qreal half = CardMetrics::kBorderWidth / 2;
    // A pen is centred on its path, so half of the border would fall outside the widget and be
    // clipped. Moving the path in by half the width keeps the whole stroke visible, and taking the
    // same half off the radius leaves the outer edge with a radius of kRadius.
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(QPen(withOpacity(c.contrast, c.glassBorderOpacity), CardMetrics::kBorderWidth));
    p.setBrush(withOpacity(c.contrast, c.glassFillOpacity));
    p.drawPath(roundedRectPath(box, CornerRadii::all(CardMetrics::kRadius - half)));
}

}  // namespace zorva
