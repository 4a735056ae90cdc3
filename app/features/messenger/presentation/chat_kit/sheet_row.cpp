/*
 * Paints the pieces of a chat sheet: a grab handle, a title and tappable rows. Handle and row read
 * their colours from the theme on each paint. The handle and title classes stay private to this
 * file, so other code gets them as plain widgets from the two factory functions at the end, owned
 * by the parent passed in.
 */
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"

#include <QLabel>
#include <QPainter>

namespace zorva {

namespace {

class Handle final : public QWidget {
public:
    explicit Handle(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColors::of(this).textSecondary, 0.4));
        // The pill is centred: in a 400 px wide sheet it runs from x = 182 to 218. The radius of 2
        // is half the height of 4, which makes the ends fully round.
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
    }
};

class Title final : public QLabel {
public:
    Title(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        // Otherwise QLabel would guess the format and could render a title holding tags as rich
        // text.
        setTextFormat(Qt::PlainText);
        setFont(AppFonts::inter(16, 700));
        setContentsMargins(20, 4, 20, 8);
        setObjectName(QStringLiteral("sheetTitle"));
    }
};

}  // namespace

SheetRow::SheetRow(char32_t glyph, const QString& text, bool danger, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), danger_(danger)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::inter(15));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(ChatMetrics::kSheetRowHeight);
}

QSize SheetRow::sizeHint() const
{
    // The 80 is 20 left margin + 24 icon + 16 gap + 20 right margin. paintEvent subtracts the same
    // sum, so change both together.
    return {fontMetrics().horizontalAdvance(text()) + 80, ChatMetrics::kSheetRowHeight};
}

void SheetRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    if (isHovered() || isDown())
        p.fillRect(rect(), withOpacity(c.textSecondary, isDown() ? 0.16 : 0.08));
    const QColor color = danger_ ? c.error : c.textPrimary;
    const QColor iconColor = danger_ ? c.error : c.textSecondary;
    paintIcon(p, placedInRow(this, QRectF(20, 0, 24, height())), glyph_, 22, iconColor);
    p.setPen(color);
    p.setFont(font());
    // A 360 px row leaves 280 px for text, from x = 60 to 340. Measuring and drawing use the same
    // font, so the elided text fits.
    drawRowText(p, placedInRow(this, QRectF(20 + 24 + 16, 0, width() - 80, height())),
                fontMetrics().elidedText(text(), Qt::ElideRight, width() - 80), layoutDirection());
}

QWidget* sheetHandle(QWidget* parent) { return new Handle(parent); }
QWidget* sheetTitle(const QString& text, QWidget* parent) { return new Title(text, parent); }

}  // namespace zorva
