/*
 * Places chips left to right, or mirrored for right-to-left, and starts a new row when the next
 * one does not fit. One routine both measures and places, so the height reported to the parent
 * layout agrees with the rows drawn.
 */
#include "app/features/mail/presentation/mail_chip_flow.h"

namespace zorva {

void MailChipFlow::addChip(QWidget* chip)
{
    chip->setParent(this);
    chip->show();
    chips_ << chip;
    updateGeometry();
    arrange(width(), true);
}

void MailChipFlow::clear()
{
    qDeleteAll(chips_);
    chips_.clear();
    updateGeometry();
}

int MailChipFlow::heightForWidth(int width) const { return arrange(width, false); }

QSize MailChipFlow::sizeHint() const
{
    return {width() > 0 ? width() : 400, heightForWidth(width() > 0 ? width() : 400)};
}

void MailChipFlow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

int MailChipFlow::arrange(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (QWidget* chip : chips_) {
        const QSize size = chip->sizeHint().boundedTo(QSize(std::max(1, width), QWIDGETSIZE_MAX));
        // The first chip of a row never wraps. At width 100 and gap 8, chips 60 and 50 wide take
        // two rows, as 68 + 50 is over 100.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (apply)
            chip->setGeometry(rtl ? width - x - size.width() : x, y, size.width(), size.height());
        x += size.width() + gap_;
        rowHeight = std::max(rowHeight, size.height());
    }
    return chips_.isEmpty() ? 0 : y + rowHeight;
}

}  // namespace zorva
