/*
 * Paints a round button in layers, shadow, disc and glyph, with a focus ring over the disc, and
 * reads hover, press and focus state afresh on each paint.
 */
#include "app/features/mail/presentation/mail_fab.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/mail/presentation/mail_metrics.h"

#include <QPainter>

namespace zorva {

MailFab::MailFab(char32_t glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
{
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint on mouse enter and leave, which the underMouse() test in paintEvent depends
    // on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize MailFab::sizeHint() const { return {mail_metrics::kFab, mail_metrics::kFab}; }

void MailFab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    const QColor fill = isDown() ? c.primary.darker(115) : underMouse() ? c.primary.lighter(110) : c.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Qt::black, 0.18));
    p.drawEllipse(QRectF(rect()).adjusted(3, 5, -3, -1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -4));
    if (hasFocus()) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(5, 5, -5, -7));
    }
    p.setPen(Qt::white);
    p.setFont(AppFonts::icons(24));
    // Uses the disc's own insets, so the glyph centres on the disc, which sits 1 px above the
    // widget's middle.
    p.drawText(QRectF(rect()).adjusted(2, 2, -2, -4), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
}

}  // namespace zorva
