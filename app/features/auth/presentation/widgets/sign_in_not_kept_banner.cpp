/*
 * Shows the notice as a text block inside a box and glyph painted by the widget itself. The layout
 * margins reserve the glyph's place, so applyMargins() and paintEvent() must agree on its size and
 * side. The text is read again whenever the language or the surrounding widgets may have changed.
 */
#include "app/features/auth/presentation/widgets/sign_in_not_kept_banner.h"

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

SignInNotKeptBanner::SignInNotKeptBanner(std::function<void()> onShown, QWidget* parent)
    : QWidget(parent), text_(new TextBlock({}, TextStyle{13, 500, 1.4, {}})), onShown_(std::move(onShown))
{
    setObjectName(QStringLiteral("signInNotKeptBanner"));
    text_->setColor(&AppColorsExtension::textPrimary);
    auto* row = new QHBoxLayout(this);
    row->addWidget(text_);
    applyMargins();
    retranslate();
}

// The leading margin is 12 + 20 + 10 = 42, the glyph with its padding and the gap before the text.
void SignInNotKeptBanner::applyMargins()
{
    // The glyph is painted in the leading margin, which is on the right in a right-to-left language.
    const int leading = kPadding + kGlyphSize + kGap;
    if (layoutDirection() == Qt::RightToLeft)
        layout()->setContentsMargins(kPadding, kPadding, leading, kPadding);
    else
        layout()->setContentsMargins(leading, kPadding, kPadding, kPadding);
}

QString SignInNotKeptBanner::text() const { return text_->text(); }

void SignInNotKeptBanner::retranslate()
{
    // Outside a localization scope the text stays as it was.
    if (const AppLocalizations* t = AppLocalizations::of(this))
        text_->setText(t->loginNotKeptNotice());
}

void SignInNotKeptBanner::changeEvent(QEvent* event)
{
    // A new parent can bring the banner into a localization scope it was built without.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    if (event->type() == QEvent::LayoutDirectionChange)
        applyMargins();
    QWidget::changeEvent(event);
}

void SignInNotKeptBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
    // The callback is emptied before it runs, so neither a later show nor one caused by the
    // callback itself runs it again.
    if (auto shown = std::exchange(onShown_, {}))
        shown();
}

void SignInNotKeptBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    QPainterPath box;
    // The half-pixel inset puts the 1 px border on whole pixels inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(box, withOpacity(c.warning, 0.14));
    p.setPen(QPen(withOpacity(c.warning, 0.45), 1));
    p.drawPath(box);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left banner 400 wide the glyph starts at 400 - 12 - 20 = 368, inside the right
    // margin that begins at 358.
    const qreal x = rtl ? width() - kPadding - kGlyphSize : kPadding;
    paintIcon(p, QRectF(x, kPadding, kGlyphSize, kGlyphSize), kGlyph, kGlyphSize, c.warning);
}

}  // namespace zorva
