#pragma once

#include <QDate>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace zorva {

// The weekday row and the Monday-first grid of one month: the selected day as a filled circle,
// today in the primary colour, a dot under each day that has events. A click on a day selects it.
// Folded, it shows one week (Monday to Sunday, days of the next or previous month included) in
// place of the month, so the page keeps the days around the selected one in sight.
class MonthGridView : public QWidget {
    Q_OBJECT
public:
    explicit MonthGridView(QWidget* parent = nullptr);

    void setMonth(const QDate& anyDayOfMonth);
    void setSelected(const QDate& day);
    void setToday(const QDate& day);
    void setEventDays(QSet<QDate> days);
    void setWeekdayNames(QStringList names);
    // The language whose digits the day numbers are written in.
    void setLanguage(const QString& languageCode);
    QString dayText(int day) const { return numbers_.toString(day); }
    // The week of `anyDayOfWeek` alone, or the whole month again with none.
    void setWeekOnly(const std::optional<QDate>& anyDayOfWeek);

    QDate month() const { return month_; }
    // The Monday of the week shown alone, or none while the month is shown.
    std::optional<QDate> weekShown() const { return week_; }
    int rows() const;
    // The cell of `day` in this widget, or an empty rectangle when the day is not shown.
    QRect cellOf(const QDate& day) const;
    bool hasDot(const QDate& day) const { return eventDays_.contains(day); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void daySelected(const QDate& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect cellRect(int row, int column) const;
    // The day in that cell, or an invalid date for an empty one.
    QDate dayAt(int row, int column) const;

    QDate month_;
    std::optional<QDate> week_;
    QDate selected_;
    QDate today_;
    QSet<QDate> eventDays_;
    QStringList weekdays_;
    QLocale numbers_{QLocale::English};
};

}  // namespace zorva
