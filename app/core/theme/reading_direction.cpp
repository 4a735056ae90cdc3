/*
 * Turns positions, alignments and margins given from the reading start into left and right for a
 * layout direction. The placing and drawing functions work this out at each call and keep nothing.
 * Labels and layouts hold on to what they were given, so a small keeper object, owned by the label
 * or layout, filters the widget's events and applies the setting again when the direction changes.
 */
#include "app/core/theme/reading_direction.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QTextOption>
#include <QWidget>

namespace zorva {

QRect placedInRow(Qt::LayoutDirection direction, const QRect& row, const QRect& logical)
{
    return QStyle::visualRect(direction, row, logical);
}

QRectF placedInRow(Qt::LayoutDirection direction, const QRectF& row, const QRectF& logical)
{
    // In a row from 0 to 100, a box at 10 with width 20 lands at 0 + 100 - 30 = 70.
    // QRectF::right() is left plus width while QRect::right() is one less, so this formula does
    // not carry over to integer rectangles.
    if (direction != Qt::RightToLeft)
        return logical;
    // Mirrored about the row's middle: the distance from the left edge becomes the one from the right.
    return QRectF(row.left() + row.right() - logical.right(), logical.top(), logical.width(), logical.height());
}

QRect placedInRow(const QWidget* row, const QRect& logical)
{
    return placedInRow(row->layoutDirection(), row->rect(), logical);
}

QRectF placedInRow(const QWidget* row, const QRectF& logical)
{
    return placedInRow(row->layoutDirection(), QRectF(row->rect()), logical);
}

Qt::Alignment readingStart(Qt::LayoutDirection direction)
{
    // Without AlignAbsolute, Qt would swap left and right itself in a right-to-left widget and
    // undo the choice made here.
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}

Qt::Alignment readingEnd(Qt::LayoutDirection direction)
{
    return Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
}

namespace {

// Aligns its label again whenever the label's direction changes.
class ReadingStartKeeper final : public QObject {
public:
    // The label is the parent, so it deletes the keeper and label_ stays valid for the keeper's
    // lifetime.
    explicit ReadingStartKeeper(QLabel* label) : QObject(label), label_(label)
    {
        setObjectName(QStringLiteral("readingStartKeeper"));
        label->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The label already reports its new direction when this event arrives, and the event still
        // goes on to the label afterwards.
        if (watched == label_ && event->type() == QEvent::LayoutDirectionChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        // setAlignment replaces the whole value, so the vertical part is carried over, or centred
        // if none was set.
        const Qt::Alignment vertical = label_->alignment() & Qt::AlignVertical_Mask;
        label_->setAlignment(readingStart(label_->layoutDirection()) | (vertical ? vertical : Qt::AlignVCenter));
    }

    QLabel* label_;
};

// Sets its layout's margins again whenever the laid-out widget's direction changes.
class ReadingMarginsKeeper final : public QObject {
public:
    ReadingMarginsKeeper(QLayout* layout, const QMargins& fromStart)
        : QObject(layout), layout_(layout), fromStart_(fromStart)
    {
        setObjectName(QStringLiteral("readingMarginsKeeper"));
        if (QWidget* owner = layout->parentWidget())
            owner->installEventFilter(this);
        apply();
    }

    void setMargins(const QMargins& fromStart)
    {
        fromStart_ = fromStart;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == layout_->parentWidget() && event->type() == QEvent::LayoutDirectionChange)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const QWidget* owner = layout_->parentWidget();
        // A layout that has no widget goes by the application's direction.
        const bool rtl =
            owner ? owner->layoutDirection() == Qt::RightToLeft : QGuiApplication::layoutDirection() == Qt::RightToLeft;
        // fromStart_ keeps the unmirrored margins, so repeated changes do not pile up: left 16 and
        // right 40 become left 40 and right 16 in a right-to-left row, and return as given.
        layout_->setContentsMargins(
            rtl ? QMargins(fromStart_.right(), fromStart_.top(), fromStart_.left(), fromStart_.bottom()) : fromStart_);
    }

    QLayout* layout_;
    QMargins fromStart_;
};

}  // namespace

void setMarginsFromReadingStart(QLayout* layout, const QMargins& fromStart)
{
    if (!layout)
        return;
    if (auto* keeper = layout->findChild<ReadingMarginsKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        keeper->setMargins(fromStart);
    else
        new ReadingMarginsKeeper(layout, fromStart);
}

void keepAtReadingStart(QLabel* label)
{
    if (!label || label->findChild<ReadingStartKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new ReadingStartKeeper(label);
}

void drawRowText(QPainter& painter, const QRectF& box, const QString& text, Qt::LayoutDirection direction, int flags,
                 Qt::Alignment horizontal)
{
    const Qt::Alignment across = horizontal ? horizontal : readingStart(direction);
    // Just the vertical bits of `flags` count for alignment; a horizontal one in it is dropped,
    // since `horizontal` or the reading start decides.
    QTextOption option(across | (Qt::Alignment(flags) & Qt::AlignVertical_Mask));
    // The paragraph takes the row's direction, not the one of the text's first letter.
    option.setTextDirection(direction);
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::NoWrap);
    painter.drawText(box, text, option);
}

}  // namespace zorva
