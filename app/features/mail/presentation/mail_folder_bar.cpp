/*
 * Draws rounded buttons that tell a click from a long press, and lines them up in a scrolling row
 * of mail folders. A left press starts a timer on the shared Clock; a release before it fires goes
 * on as a click, while firing emits longPressed and has the release swallowed. The row is not
 * edited in place: setFolders builds a new one, hands it to the scroll area and puts the scroll
 * position back, so chip pointers taken earlier end with the old row.
 */
#include "app/features/mail/presentation/mail_folder_bar.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/mail/presentation/mail_metrics.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace zorva {

namespace m = mail_metrics;

MailChip::MailChip(const QString& label, char32_t leadingGlyph, Clock& clock, QWidget* parent)
    : QAbstractButton(parent), glyph_(leadingGlyph), clock_(clock)
{
    // Must come before setFixedSize, as sizeHint() measures text().
    setText(label);
    // The label never changes, so neither does the size: a row of chips never squeezes one.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void MailChip::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

QSize MailChip::sizeHint() const
{
    // A 50 px label counts as 54, plus the padding on both sides, plus 22 with a glyph; past
    // kChipMaxText the width stops growing and paintEvent elides the text.
    const int label = QFontMetrics(AppFonts::inter(13, 600)).horizontalAdvance(text());
    // A little slack: elision measures the text a pixel wider than its advance at some sizes.
    return {std::min(label + 4, m::kChipMaxText) + 2 * m::kChipPadding + (glyph_ ? 22 : 0), m::kChipHeight};
}

void MailChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    // Half a pixel inwards puts the 1 px border on whole pixels, so it is not smeared over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(selected_ ? Qt::NoPen : QPen(c.border, 1));
    p.setBrush(selected_ ? c.primary : underMouse() ? withOpacity(c.primary, 0.08) : c.surface);
    p.drawRoundedRect(box, m::kChipRadius, m::kChipRadius);
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(c.primary, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), m::kChipRadius - 1, m::kChipRadius - 1);
    }
    const QColor ink = selected_ ? QColor(Qt::white) : c.textPrimary;
    QRect content = rect().adjusted(m::kChipPadding, 0, -m::kChipPadding, 0);
    if (glyph_) {
        p.setFont(AppFonts::icons(18));
        p.setPen(selected_ ? ink : c.primary);
        // QRect::right() is left + width - 1, so right() - 17 makes the 18 px glyph box end flush
        // with the content's right edge.
        const QRect icon(layoutDirection() == Qt::RightToLeft ? content.right() - 17 : content.left(), 0, 18, height());
        p.drawText(icon, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
        // Takes the 18 px glyph and a 4 px gap off the side the glyph stands on.
        content.adjust(layoutDirection() == Qt::RightToLeft ? 0 : 22, 0, layoutDirection() == Qt::RightToLeft ? -22 : 0,
                       0);
    }
    p.setFont(AppFonts::inter(13, 600));
    p.setPen(ink);
    // Follows the label's script and not the interface, so a Latin name keeps its order in a
    // right-to-left layout.
    p.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(content, Qt::AlignCenter, QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, content.width()));
}

void MailChip::mousePressEvent(QMouseEvent* event)
{
    longPressFired_ = false;
    if (event->button() == Qt::LeftButton) {
        hold_ = clock_.startTimer(std::chrono::milliseconds(kLongPressMs), false, [this] {
            longPressFired_ = true;
            // The chip looks released as soon as the hold counts, though the mouse button is still
            // down.
            setDown(false);
            emit longPressed();
        });
    }
    QAbstractButton::mousePressEvent(event);
}

void MailChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A release within kLongPressMs gives up the pending hold before it can count as a long press.
    hold_.reset();
    if (longPressFired_) {
        // The press was a long press: it is not also a click.
        longPressFired_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void MailChip::contextMenuEvent(QContextMenuEvent* event)
{
    hold_.reset();
    emit longPressed();
    event->accept();
}

MailFolderBar::MailFolderBar(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock)
{
    setFixedHeight(m::kChipHeight + 2 * m::kChipBarPadding);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new PlainScrollArea(this);
    scroll_->setObjectName(QStringLiteral("mailFolderScroll"));
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_);
}

void MailFolderBar::setFolders(const QList<MailFolderEntity>& folders, const QStringList& labels,
                               const QString& current, const QString& newFolderLabel)
{
    // Read before setWidget replaces the row, and put back at the end; setValue keeps it within
    // the scroll bar's range.
    const int scrolled = scroll_->horizontalScrollBar()->value();
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(m::kChipBarPadding, m::kChipBarPadding, m::kChipBarPadding, m::kChipBarPadding);
    layout->setSpacing(m::kChipGap);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const MailFolderEntity folder = folders[i];
        auto* chip = new MailChip(labels.value(i), 0, clock_, row);
        chip->setObjectName(QStringLiteral("folderChip"));
        chip->setProperty("folderPath", folder.path);
        chip->setSelected(folder.path == current);
        // The path is copied into the lambda, as `folder` lasts only for this turn of the loop.
        connect(chip, &QAbstractButton::clicked, this, [this, path = folder.path] { emit folderTapped(path); });
        // Only the user's own folders can be deleted; the others ignore a long press.
        if (folder.role == u"custom")
            connect(chip, &MailChip::longPressed, this, [this, folder] { emit folderLongPressed(folder); });
        layout->addWidget(chip);
    }
    // Its own object name keeps it out of chips(), which looks for "folderChip".
    newFolder_ = new MailChip(newFolderLabel, m::kAddGlyph, clock_, row);
    newFolder_->setObjectName(QStringLiteral("newFolderChip"));
    connect(newFolder_, &QAbstractButton::clicked, this, &MailFolderBar::newFolderRequested);
    layout->addWidget(newFolder_);
    layout->addStretch(1);
    scroll_->setWidget(row);  // deletes the previous row
    row_ = row;
    scroll_->horizontalScrollBar()->setValue(scrolled);
}

QList<MailChip*> MailFolderBar::chips() const
{
    QList<MailChip*> out;
    // No row exists until the first setFolders.
    if (!row_)
        return out;
    for (MailChip* chip : row_->findChildren<MailChip*>(QStringLiteral("folderChip")))
        out << chip;
    return out;
}

}  // namespace zorva
