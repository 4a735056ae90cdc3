#pragma once

#include "app/core/utils/clock.h"

#include <QStyledItemDelegate>

namespace zorva {

class SwipeToDismiss;

// One row of the mailbox list: the sender's initial in a round avatar, the sender and the subject
// (bold until read), the snippet, and at the end the date and a paper clip when the message has
// attachments; the last row of a loading page is a spinner. Every text is drawn as plain text. A
// row being swiped away is drawn shifted over the delete background.
class MailTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    MailTile(Clock& clock, QWidget* view);

    void setSwipe(SwipeToDismiss* swipe) { swipe_ = swipe; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The avatar's letter: the sender's first character upper-cased, "?" without a sender.
    static QString avatarLetter(const QString& from);

private:
    Clock& clock_;
    QWidget* view_;
    SwipeToDismiss* swipe_ = nullptr;
};

}  // namespace zorva
