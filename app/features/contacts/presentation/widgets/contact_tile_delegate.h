#pragma once

#include "app/core/utils/instant.h"
#include "app/features/contacts/domain/contact_item_entity.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace zorva {

enum class ContactTileAction { None, Open, Accept, Decline, Message, Call, Resend };

// One round control at the end of a row.
struct ContactTileButton {
    ContactTileAction action = ContactTileAction::None;
    QRect rect;
    bool enabled = true;
};

// Draws one row of the contacts list (avatar in its accent ring, name with the sync mark of an
// unconfirmed accept, the status line, the controls of the status) and turns clicks into actions:
// a click on a control gives that control's action, anywhere else on the row Open. Tooltips name
// the controls. The view must track the mouse for the hover marks.
class ContactTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Services {
        // The accent colour of a text (the ring and the initial's gradient); the primary colour without one.
        std::function<QColor(const QString& text)> accentFor;
        // Now, for the age of a pending request.
        std::function<Instant()> now;
        // The avatar picture of an address, or a null image while it is not there (yet).
        std::function<QImage(const QString& url)> avatar;
    };

    explicit ContactTileDelegate(Services services, QObject* parent = nullptr);

    // Controls of a row in `row`, in reading order.
    static QList<ContactTileButton> buttonsFor(const QRect& row, const ContactItemEntity& item, const Instant& now,
                                               Qt::LayoutDirection direction);
    // A pending request may be sent again once 24 whole hours have passed since it was sent.
    static bool resendEnabled(const ContactItemEntity& item, const Instant& now);
    // The action of a click at `pos` in `row`.
    static ContactTileAction actionAt(const QRect& row, const ContactItemEntity& item, const Instant& now,
                                      Qt::LayoutDirection direction, const QPoint& pos);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void actionTriggered(zorva::ContactTileAction action, const zorva::ContactItemEntity& item);

private:
    void paintAvatar(QPainter& p, const QRect& box, const ContactItemEntity& item, const QWidget* widget) const;
    void paintButton(QPainter& p, const ContactTileButton& button, const QWidget* widget, bool hovered) const;

    Services services_;
    QPersistentModelIndex hoverIndex_;
    ContactTileAction hoverAction_ = ContactTileAction::None;
};

}  // namespace zorva
