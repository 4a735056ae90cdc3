/*
 * Paints a tinted note and keeps its text and margins in step with language, parent and layout
 * direction. The text is kept as a pointer to an AppLocalizations method, so each retranslate
 * fetches it anew. applyMargins reserves the space in which paintEvent draws the glyph, so the two
 * must agree on its side and size.
 */
#include "app/features/auth/presentation/widgets/auth_notice_banner.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/text_block.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace zorva {

AuthNoticeBanner::AuthNoticeBanner(TextOf textOf, std::function<void()> onShown, QWidget* parent)
    : QWidget(parent), textOf_(textOf), text_(new TextBlock({}, TextStyle{13, 500, 1.4, {}})),
      onShown_(std::move(onShown))
{
    text_->setColor(&AppColorsExtension::textPrimary);
    auto* row = new QHBoxLayout(this);
    row->addWidget(text_);
    applyMargins();
    retranslate();
}

void AuthNoticeBanner::applyMargins()
{
    // The glyph is painted in the leading margin, which is on the right in a right-to-left language.
    const int leading = kPadding + kGlyphSize + kGap;
    // The leading margin is 12 + 20 + 10 = 42, the other three are 12.
    if (layoutDirection() == Qt::RightToLeft)
        layout()->setContentsMargins(kPadding, kPadding, leading, kPadding);
    else
        layout()->setContentsMargins(leading, kPadding, kPadding, kPadding);
}

QString AuthNoticeBanner::text() const { return text_->text(); }

void AuthNoticeBanner::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this))
        text_->setText((t->*textOf_)());
}

void AuthNoticeBanner::changeEvent(QEvent* event)
{
    // A change of parent also fetches the text again, which covers a banner built before it was
    // placed in a screen.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange)
        applyMargins();
    QWidget::changeEvent(event);
}

void AuthNoticeBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
    // The callback is emptied before it runs, so a later show, or one caused by the callback
    // itself, finds nothing to call.
    if (auto shown = std::exchange(onShown_, {}))
        shown();
}

void AuthNoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    QPainterPath box;
    // The half-pixel inset puts the 1-pixel outline on whole pixels and keeps it from being cut at
    // the widget's edge.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(box, withOpacity(c.warning, 0.14));
    p.setPen(QPen(withOpacity(c.warning, 0.45), 1));
    p.drawPath(box);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // At a width of 300 the glyph starts at 300 - 12 - 20 = 268 in a right-to-left layout, else at
    // 12.
    const qreal x = rtl ? width() - kPadding - kGlyphSize : kPadding;
    paintIcon(p, QRectF(x, kPadding, kGlyphSize, kGlyphSize), kGlyph, kGlyphSize, c.warning);
}

}  // namespace zorva
