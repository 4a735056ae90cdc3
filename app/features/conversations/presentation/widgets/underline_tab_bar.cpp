/*
 * Replaces QTabBar's painting with flat text and lines, leaving selection, layout and input to the
 * base class. Colours are read from the theme at each paint.
 */
#include "app/features/conversations/presentation/widgets/underline_tab_bar.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"

#include <QPainter>

namespace zorva {

UnderlineTabBar::UnderlineTabBar(QWidget* parent) : QTabBar(parent)
{
    setExpanding(true);
    setDrawBase(false);
    setDocumentMode(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFont(AppFonts::inter(14, 600));
    setCursor(Qt::PointingHandCursor);
}

// A title 50 wide asks for 50 + 32 = 82; expanding may widen the tab further.
QSize UnderlineTabBar::tabSizeHint(int index) const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, tabText(index));
    return {text.width() + 32, kHeight};
}

void UnderlineTabBar::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn first so that the current tab's underline covers it.
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const bool current = i == currentIndex();
        QColor ink = c.textSecondary;
        if (current)
            ink = c.primary;
        else if (underMouse() && r.contains(mouse))
            ink = c.textPrimary;
        p.setPen(ink);
        p.setFont(font());
        p.drawText(r.adjusted(0, 0, 0, -kUnderline), Qt::AlignCenter, tabText(i));
        // QRect::bottom() is the last row inside: for a tab 44 high from 0 it is 43, so the
        // underline starts at 42 and fills rows 42 and 43.
        if (current)
            p.fillRect(QRect(r.left(), r.bottom() + 1 - kUnderline, r.width(), kUnderline), c.primary);
    }
}

}  // namespace zorva
