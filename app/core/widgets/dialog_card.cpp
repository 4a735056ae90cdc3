/*
 * Fills a rounded, antialiased card in the theme's surface colour with a faint border.
 */
#include "app/core/widgets/dialog_card.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/sheet_metrics.h"

#include <QPainter>

namespace zorva {

void DialogCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    p.setPen(QPen(withOpacity(c.border, 0.7), 1));
    p.setBrush(c.surface);
    // Half a pixel inwards, so the 1-pixel pen stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SheetMetrics::kDialogRadius,
                      SheetMetrics::kDialogRadius);
}

}  // namespace zorva
