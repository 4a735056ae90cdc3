/*
 * Paints one row of the contacts list and turns mouse events on it into actions. The controls
 * aren't widgets: buttonsFor() computes their rectangles from the row, the item and the time, and
 * painting, hit testing and tooltips all call it, so that what is seen and what is clicked agree.
 * Mouse moves store the hovered index and action, which the next paint reads to highlight a
 * control. A left release over the row emits actionTriggered with the item, and the receiver does
 * the actual work.
 */
#include "app/features/contacts/presentation/widgets/contact_tile_delegate.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/people_icons.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"
#include "app/features/contacts/presentation/widgets/contacts_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolTip>

namespace zorva {

namespace m = contacts_metrics;

namespace {

// The LL suffix is needed because 3,600,000,000 doesn't fit in a 32-bit int.
constexpr std::int64_t kHourUs = 3600LL * 1000 * 1000;
constexpr std::int64_t kResendAfterHours = 24;
const QColor kAcceptFrom(0x34, 0xD3, 0x99);
const QColor kAcceptTo(0x05, 0x96, 0x69);

// Returns a copy, so the caller's item stays valid if the model changes while an action runs. An
// invalid index gives a default item.
ContactItemEntity itemOf(const QModelIndex& index)
{
    return index.data(ContactsListModel::ItemRole).value<ContactItemEntity>();
}

QString tooltipOf(ContactTileAction action, const ContactItemEntity& item, const Instant& now,
                  const AppLocalizations& l10n)
{
    switch (action) {
    case ContactTileAction::Accept: return l10n.userProfileAccept();
    case ContactTileAction::Decline: return l10n.contactsDecline();
    case ContactTileAction::Message: return l10n.contactsMessage();
    case ContactTileAction::Call: return l10n.contactsCall();
    case ContactTileAction::Resend:
        // A disabled resend still gets a text, the one about the waiting time, so the user can
        // learn why a click does nothing.
        return ContactTileDelegate::resendEnabled(item, now) ? l10n.contactsResend() : l10n.contactsResendTimeout();
    default: return {};
    }
}

}  // namespace

// Services::now has to be set, since painting, mouse handling and tooltips call it unchecked.
// accentFor and avatar may stay empty: the ring then takes the primary color and the avatar shows
// an initial.
ContactTileDelegate::ContactTileDelegate(Services services, QObject* parent)
    : QStyledItemDelegate(parent), services_(std::move(services))
{
}

// The division drops the started hour, so 23 h 59 min counts as 23 and isn't enough, while exactly
// 24 h is. A sent time later than now gives a negative or zero count and also keeps the button
// disabled, as does a missing one.
bool ContactTileDelegate::resendEnabled(const ContactItemEntity& item, const Instant& now)
{
    if (!item.requestSentAt)
        return false;
    return item.requestSentAt->microsecondsTo(now) / kHourUs >= kResendAfterHours;
}

// The list is in reading order, not in order of x: the first entry is the main action in both
// directions. Callers must pass the same row rectangle and direction that were used for painting,
// or clicks would miss the drawn controls.
QList<ContactTileButton> ContactTileDelegate::buttonsFor(const QRect& row, const ContactItemEntity& item,
                                                         const Instant& now, Qt::LayoutDirection direction)
{
    QList<ContactTileAction> actions;
    switch (item.status) {
    case ContactStatus::Incoming: actions = {ContactTileAction::Accept, ContactTileAction::Decline}; break;
    case ContactStatus::Accepted: actions = {ContactTileAction::Message, ContactTileAction::Call}; break;
    case ContactStatus::Pending: actions = {ContactTileAction::Resend}; break;
    }
    const int count = int(actions.size());
    // There is one gap fewer than there are buttons, so a single resend button is just kButtonSize
    // wide.
    const int width = count * m::kButtonSize + (count - 1) * m::kButtonGap;
    const int top = row.top() + (row.height() - m::kButtonSize) / 2;
    const bool rtl = direction == Qt::RightToLeft;
    // Left edge of the whole group, which sits at the trailing end of the row. QRect::right() is
    // the last pixel inside, hence the + 1: a row from 0 with width 600 has right() 599 and ends
    // at 600.
    int x = rtl ? row.left() + m::kRowPaddingH : row.right() + 1 - m::kRowPaddingH - width;
    QList<ContactTileButton> out;
    for (int i = 0; i < count; ++i) {
        // Reading order: the first control comes first in the row's direction.
        const int slot = rtl ? count - 1 - i : i;
        // With two controls from right to left, i = 0 takes slot 1, the right one, and i = 1 takes
        // slot 0.
        ContactTileButton button;
        button.action = actions[i];
        button.rect = QRect(x + slot * (m::kButtonSize + m::kButtonGap), top, m::kButtonSize, m::kButtonSize);
        // Accept, decline, message and call don't depend on the time; resend alone has to wait.
        button.enabled = actions[i] != ContactTileAction::Resend || resendEnabled(item, now);
        out.append(button);
    }
    return out;
}

// Maps a point to what a click there means. A disabled button gives None, so that the click isn't
// taken for one on the row. What is left of the row, including the gap between two buttons, gives
// Open.
ContactTileAction ContactTileDelegate::actionAt(const QRect& row, const ContactItemEntity& item, const Instant& now,
                                                Qt::LayoutDirection direction, const QPoint& pos)
{
    if (!row.contains(pos))
        return ContactTileAction::None;
    for (const ContactTileButton& button : buttonsFor(row, item, now, direction)) {
        if (button.rect.contains(pos))
            return button.enabled ? button.action : ContactTileAction::None;
    }
    return ContactTileAction::Open;
}

// The fixed height keeps rows alike whether or not they have a name or a subtitle; paint() centers
// the text within it.
QSize ContactTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), m::kRowHeight};
}

void ContactTileDelegate::paintAvatar(QPainter& p, const QRect& box, const ContactItemEntity& item,
                                      const QWidget* widget) const
{
    // A nameless contact takes its accent from the user id, so such rows needn't share one color.
    const QString key = item.name.isEmpty() ? item.userId : item.name;
    const QColor ring = services_.accentFor ? services_.accentFor(key) : AppColors::of(widget).primary;
    const QRectF outer = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ring, m::kRingWidth));
    p.setBrush(Qt::NoBrush);
    // The pen is centered on the outline, so the ellipse is moved in by half the ring width to
    // keep the whole ring inside the box.
    p.drawEllipse(outer.adjusted(m::kRingWidth / 2.0, m::kRingWidth / 2.0, -m::kRingWidth / 2.0, -m::kRingWidth / 2.0));
    const QRectF inner =
        QRectF(box).adjusted(m::kRingWidth + 1, m::kRingWidth + 1, -m::kRingWidth - 1, -m::kRingWidth - 1);

    // A null image, whether there is no address, no avatar service or no picture to give, leads to
    // the gradient with the initial below.
    const QImage image =
        item.avatarUrl && !item.avatarUrl->isEmpty() && services_.avatar ? services_.avatar(*item.avatarUrl) : QImage();
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(inner);
        // The clip must be undone before returning, or the rest of the row would be cut to the
        // circle of the avatar.
        p.save();
        p.setClipPath(clip);
        p.drawImage(inner, image);
        p.restore();
        return;
    }
    QRadialGradient gradient(inner.center(), inner.width() / 2);
    gradient.setColorAt(0, ring.lighter(125));
    gradient.setColorAt(1, ring.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(inner);
    const QString initial = nameInitial(item.name);
    p.setPen(Qt::white);
    p.setFont(AppFonts::inter(17, 700));
    p.drawText(inner, Qt::AlignCenter, initial);
}

// Draws a round background and an icon; the hovered state just strengthens the background. The
// caller decides on hovering and doesn't set it for a disabled button.
void ContactTileDelegate::paintButton(QPainter& p, const ContactTileButton& button, const QWidget* widget,
                                      bool hovered) const
{
    const AppColorsExtension& c = AppColors::of(widget);
    const QRectF r(button.rect);
    p.setPen(Qt::NoPen);
    QColor icon;
    char32_t glyph = MaterialIcons::check;
    switch (button.action) {
    case ContactTileAction::Accept: {
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, hovered ? kAcceptFrom.lighter(110) : kAcceptFrom);
        gradient.setColorAt(1, kAcceptTo);
        p.setBrush(gradient);
        p.drawEllipse(r);
        icon = Qt::white;
        glyph = MaterialIcons::check;
        break;
    }
    case ContactTileAction::Decline:
        p.setBrush(withOpacity(c.error, hovered ? 0.22 : 0.12));
        p.drawEllipse(r);
        icon = c.error;
        glyph = MaterialIcons::close;
        break;
    case ContactTileAction::Message:
    case ContactTileAction::Call:
        p.setBrush(withOpacity(c.primary, hovered ? 0.22 : 0.12));
        p.drawEllipse(r);
        icon = c.primary;
        glyph = button.action == ContactTileAction::Message ? MaterialIcons::chatBubble : MaterialIcons::call;
        break;
    case ContactTileAction::Resend:
        if (button.enabled) {
            p.setBrush(withOpacity(c.primary, hovered ? 0.22 : 0.12));
            p.drawEllipse(r);
            icon = c.primary;
        } else {
            // No background here: the faint icon alone marks a resend that must still wait.
            icon = withOpacity(c.textSecondary, 0.4);
        }
        glyph = MaterialIcons::refresh;
        break;
    // None and Open have no control of their own, so nothing is drawn for them.
    default: return;
    }
    paintIcon(p, r, glyph, m::kButtonIconSize, icon);
}

void ContactTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ContactItemEntity item = itemOf(index);
    const QWidget* widget = option.widget;
    const AppColorsExtension& c = AppColors::of(widget);
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    // Read once, so that the whole row is painted for the same moment.
    const Instant now = services_.now();
    const bool rtl = option.direction == Qt::RightToLeft;
    QPainter& p = *painter;
    // The view uses this painter for other rows too, so pen, brush, font and render hint are put
    // back by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.textPrimary, 0.05));
        p.drawRoundedRect(QRectF(row).adjusted(4, 2, -4, -2), m::kHoverRadius, m::kHoverRadius);
    }

    // The ring lies outside the avatar radius, so it is added before doubling.
    const int diameter = 2 * (m::kAvatarRadius + m::kRingWidth);
    const int avatarLeft = rtl ? row.right() + 1 - m::kRowPaddingH - diameter : row.left() + m::kRowPaddingH;
    const QRect avatar(avatarLeft, row.top() + (row.height() - diameter) / 2, diameter, diameter);
    paintAvatar(p, avatar, item, widget);

    // A control lights up just when both the stored index and the stored action match; the action
    // alone would light the same control in other rows.
    const QList<ContactTileButton> buttons = buttonsFor(row, item, now, option.direction);
    for (const ContactTileButton& button : buttons)
        paintButton(p, button, widget, hoverIndex_ == index && hoverAction_ == button.action && button.enabled);

    // Text column between the avatar and the controls.
    int textLeft = avatar.right() + 1 + m::kAvatarGap;
    int textRight = buttons.isEmpty() ? row.right() - m::kRowPaddingH : buttons.first().rect.left() - m::kAvatarGap;
    if (rtl) {
        textLeft = buttons.isEmpty() ? row.left() + m::kRowPaddingH : buttons.last().rect.right() + 1 + m::kAvatarGap;
        textRight = avatar.left() - m::kAvatarGap;
    }
    // In a very narrow view the edges can cross; a negative width mustn't reach the eliding and
    // drawing below.
    const int textWidth = std::max(0, textRight - textLeft);

    QString subtitle;
    QColor subtitleColor = c.textSecondary;
    int subtitleWeight = 400;
    // Without localizations above the widget the row goes without a subtitle, and the title is
    // centered alone.
    if (l10n) {
        switch (item.status) {
        case ContactStatus::Incoming:
            subtitle = l10n->contactsWantsToConnect();
            subtitleColor = c.secondary;
            subtitleWeight = 600;
            break;
        case ContactStatus::Pending: subtitle = l10n->contactsPendingConfirmation(); break;
        case ContactStatus::Accepted:
            // The username is shown for accepted contacts; the other two states need the line for
            // their own text. An accepted contact without one has no subtitle.
            if (item.username && !item.username->isEmpty())
                subtitle = QLatin1Char('@') + isolatedName(*item.username);
            break;
        }
    }

    const QFont titleFont = AppFonts::inter(m::kTitleSize, 600);
    const QFont subtitleFont = AppFonts::inter(m::kSubtitleSize, subtitleWeight);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subtitleFont);
    // A nameless row gives its line to the subtitle, which then sits in the middle.
    const bool titleLine = !item.name.isEmpty() || item.localPending;
    const int titleHeight = titleLine ? tm.height() + m::kTitleGap : 0;
    // Example: with a title height of 20, a gap of 2 and a subtitle height of 16 the block is 38
    // high, and in a row of 72 it starts 17 below the top.
    const int blockHeight = subtitle.isEmpty() ? tm.height() : titleHeight + sm.height();
    int y = row.top() + (row.height() - blockHeight) / 2;

    // Set aside before eliding, so that a long name is shortened and the mark still fits behind
    // it. The 6 is the space between name and mark.
    const int markSpace = item.localPending ? m::kSyncMarkSize + 6 : 0;
    const QString title = tm.elidedText(isolatedName(item.name), Qt::ElideRight, std::max(0, textWidth - markSpace));
    // Measured after eliding, since the mark has to follow the text as it is drawn and not the
    // full name.
    const int titleWidth = tm.horizontalAdvance(title);
    // Physical: the painter of a right-to-left view would flip a plain right back to the left.
    const Qt::Alignment align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    p.setFont(titleFont);
    p.setPen(c.textPrimary);
    p.drawText(QRect(textLeft, y, textWidth, tm.height()), align | Qt::TextSingleLine, title);
    if (item.localPending) {
        const int markX = rtl ? textRight - titleWidth - 6 - m::kSyncMarkSize : textLeft + titleWidth + 6;
        paintIcon(p, QRectF(markX, y + (tm.height() - m::kSyncMarkSize) / 2.0, m::kSyncMarkSize, m::kSyncMarkSize),
                  MaterialIcons::sync, m::kSyncMarkSize, withOpacity(c.textSecondary, 0.8));
    }
    if (!subtitle.isEmpty()) {
        // Adds 0 for a nameless row, so the subtitle starts at the top of the centered block.
        y += titleHeight;
        p.setFont(subtitleFont);
        p.setPen(subtitleColor);
        p.drawText(QRect(textLeft, y, textWidth, sm.height()), align | Qt::TextSingleLine,
                   sm.elidedText(subtitle, Qt::ElideRight, textWidth));
    }
    p.restore();
}

// The view passes its mouse events through here. Moves without a pressed button arrive just when
// the view tracks the mouse, and hovering depends on that. Returning true tells the view that the
// event is used up.
bool ContactTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Valid because the check above lets through just the three mouse event types.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const ContactItemEntity item = itemOf(index);
    const ContactTileAction action =
        actionAt(option.rect, item, services_.now(), option.direction, mouse->position().toPoint());
    if (type == QEvent::MouseMove) {
        // Open covers the row's free area and has no control to highlight, so it counts as no
        // hover.
        const ContactTileAction hover = action == ContactTileAction::Open ? ContactTileAction::None : action;
        // Repaints on a change alone, not on every move within the same control. The whole
        // viewport is updated, because the control that loses its highlight may be in another row
        // than the one that gains it.
        if (hoverIndex_ != index || hoverAction_ != hover) {
            hoverIndex_ = index;
            hoverAction_ = hover;
            if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
                view->viewport()->update();
        }
        // Not used up, so the view can go on with its own handling of the move.
        return false;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The press is used up but starts nothing; the position of the release decides which action
    // runs. A release on a disabled button gives None and emits no signal.
    if (type == QEvent::MouseButtonRelease && action != ContactTileAction::None)
        emit actionTriggered(action, item);
    return true;
}

bool ContactTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    const AppLocalizations* l10n = AppLocalizations::of(view);
    if (!l10n || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const ContactItemEntity item = itemOf(index);
    const Instant now = services_.now();
    // Goes over the buttons and not through actionAt(), which would hide a disabled resend and
    // with it the tip that explains the wait.
    for (const ContactTileButton& button : buttonsFor(option.rect, item, now, option.direction)) {
        if (button.rect.contains(event->pos())) {
            // Passing the button's rectangle makes the tip go away once the mouse leaves that
            // area.
            QToolTip::showText(event->globalPos(), tooltipOf(button.action, item, now, *l10n), view, button.rect);
            return true;
        }
    }
    // Over the rest of the row a tip still showing from a control is taken down.
    QToolTip::hideText();
    return true;
}

}  // namespace zorva
