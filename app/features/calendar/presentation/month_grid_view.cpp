/*
 * Draws the calendar's weekday row and day cells, and turns a left click on a cell into a day
 * signal. The setters store state and ask for a repaint; the two that can change the number of
 * rows also ask the layout for a new height. A week, once set, takes precedence over the month,
 * which is kept for when the week is cleared. Painting and clicking share the same row count, cell
 * rectangles and cell-to-day mapping, so a click lands on the day drawn there. Any change to that
 * geometry has to stay in those shared helpers.
 */
#include "app/features/calendar/presentation/month_grid_view.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/calendar/presentation/calendar_format.h"
#include "app/features/calendar/presentation/calendar_metrics.h"

#include <QMouseEvent>
#include <QPainter>

namespace zorva {

namespace m = calendar_metrics;
namespace f = calendar_format;

MonthGridView::MonthGridView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarMonthGrid"));
    setCursor(Qt::PointingHandCursor);
    // The fixed vertical policy takes the height from sizeHint(), so a change in the number of
    // rows shows only after updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MonthGridView::setMonth(const QDate& anyDayOfMonth)
{
    // Stored as the first of the month, so 17 March and 3 March compare equal and moving within
    // one month costs no layout or repaint.
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    if (first == month_)
        return;
    month_ = first;
    updateGeometry();
    update();
}

void MonthGridView::setSelected(const QDate& day)
{
    selected_ = day;
    update();
}

void MonthGridView::setToday(const QDate& day)
{
    today_ = day;
    update();
}

void MonthGridView::setEventDays(QSet<QDate> days)
{
    if (days == eventDays_)
        return;
    eventDays_ = std::move(days);
    update();
}

void MonthGridView::setLanguage(const QString& languageCode)
{
    // The day numbers are written in the same digits as the month's title above them.
    const QLocale locale = readerLocale(languageCode);
    if (locale == numbers_)
        return;
    numbers_ = locale;
    update();
}

void MonthGridView::setWeekdayNames(QStringList names)
{
    weekdays_ = std::move(names);
    update();
}

void MonthGridView::setWeekOnly(const std::optional<QDate>& anyDayOfWeek)
{
    std::optional<QDate> monday;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday moves back 2 days, a Sunday
    // 6, a Monday none. An invalid date counts as none and unfolds the month.
    if (anyDayOfWeek && anyDayOfWeek->isValid())
        monday = anyDayOfWeek->addDays(1 - anyDayOfWeek->dayOfWeek());
    if (monday == week_)
        return;
    week_ = monday;
    updateGeometry();
    update();
}

int MonthGridView::rows() const
{
    if (week_)
        return 1;
    return month_.isValid() ? f::monthRows(month_) : 0;
}

QDate MonthGridView::dayAt(int row, int column) const
{
    if (week_)
        return row == 0 ? week_->addDays(column) : QDate();
    if (!month_.isValid())
        return {};
    // A number of zero or less marks a cell outside the month, which becomes an invalid date that
    // painting and clicking both skip.
    const int number = f::dayOfCell(month_, row, column);
    return number > 0 ? QDate(month_.year(), month_.month(), number) : QDate();
}

QSize MonthGridView::sizeHint() const { return {7 * 44, m::kWeekdayRowHeight + rows() * m::kCellHeight + 8}; }

QRect MonthGridView::cellRect(int row, int column) const
{
    const int width = this->width() - 2 * m::kPagePadding;
    // Multiplying before dividing spreads the rounding over the columns: a width of 100 gives
    // edges at 0, 14, 28, 42, 57, 71, 85 and 100. Each right edge is the next column's left, so
    // there are no gaps or overlaps.
    const int left = m::kPagePadding + width * column / 7;
    const int right = m::kPagePadding + width * (column + 1) / 7;
    QRect cell(left, m::kWeekdayRowHeight + row * m::kCellHeight, right - left, m::kCellHeight);
    // Mirrors the cell. QRect::right() is the last pixel inside, hence the extra 1: in a widget
    // 100 wide, a cell over 0 to 13 moves to 86 to 99.
    if (layoutDirection() == Qt::RightToLeft)
        cell.moveLeft(this->width() - cell.right() - 1);
    return cell;
}

QRect MonthGridView::cellOf(const QDate& day) const
{
    if (week_) {
        const qint64 column = week_->daysTo(day);
        return column >= 0 && column < 7 ? cellRect(0, int(column)) : QRect();
    }
    if (!month_.isValid() || day.year() != month_.year() || day.month() != month_.month())
        return {};
    // The zero-based cell number: with an offset of 2, day 15 is cell 16, in row 2 and column 2.
    const int index = f::monthOffset(month_) + day.day() - 1;
    return cellRect(index / 7, index % 7);
}

void MonthGridView::paintEvent(QPaintEvent*)
{
    if (!month_.isValid() && !week_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    p.setFont(AppFonts::inter(12, 600));
    p.setPen(c.textSecondary);
    for (int column = 0; column < 7 && column < weekdays_.size(); ++column) {
        // Only the horizontal place is taken from the cell, which keeps the names above their
        // columns in right-to-left layouts too.
        QRect header = cellRect(0, column);
        header.moveTop(0);
        header.setHeight(m::kWeekdayRowHeight);
        p.drawText(header, Qt::AlignCenter, weekdays_.at(column));
    }
    const int rowCount = rows();
    const QFont regular = AppFonts::inter(14);
    const QFont bold = AppFonts::inter(14, 700);
    for (int row = 0; row < rowCount; ++row) {
        for (int column = 0; column < 7; ++column) {
            const QDate day = dayAt(row, column);
            if (!day.isValid())
                continue;
            const QRect cell = cellRect(row, column);
            const bool selected = day == selected_;
            const bool today = day == today_;
            // QRect::center() rounds down for even sizes, and the added 1 makes up for it.
            const QRect circle(cell.center().x() - m::kDayCircle / 2 + 1, cell.center().y() - m::kDayCircle / 2 + 1,
                               m::kDayCircle, m::kDayCircle);
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.primary);
                p.drawEllipse(circle);
            }
            p.setFont(selected || today ? bold : regular);
            // A folded week's days of another month are quieter than the month's own.
            const bool otherMonth = month_.isValid() && day.month() != month_.month();
            p.setPen(selected ? QColor(Qt::black) : today ? c.primary : (otherMonth ? c.textSecondary : c.textPrimary));
            // The number sits 3 pixels above the middle to leave room for the dot.
            p.drawText(circle.adjusted(0, -3, 0, -3), Qt::AlignCenter, dayText(day.day()));
            if (eventDays_.contains(day)) {
                p.setPen(Qt::NoPen);
                // On the selected day the dot is black, since the primary colour would vanish into
                // the filled circle.
                p.setBrush(selected ? QColor(Qt::black) : c.primary);
                p.drawEllipse(QRect(circle.center().x() - m::kDot / 2 + 1, circle.bottom() - 9, m::kDot, m::kDot));
            }
        }
    }
}

void MonthGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || (!month_.isValid() && !week_))
        return;
    const QPoint at = event->position().toPoint();
    for (int row = 0; row < rows(); ++row) {
        for (int column = 0; column < 7; ++column) {
            if (!cellRect(row, column).contains(at))
                continue;
            const QDate day = dayAt(row, column);
            // The highlight does not move here; it changes when setSelected() is called.
            if (day.isValid())
                emit daySelected(day);
            // Cells do not overlap, so the search ends at the first hit, even on an empty cell.
            return;
        }
    }
}

}  // namespace zorva
