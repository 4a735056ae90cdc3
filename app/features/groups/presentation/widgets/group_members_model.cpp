/*
 * Holds the members of a group as a flat list and paints their rows. set() replaces the members
 * together with the viewer's role and id, from which the model works out which rows the viewer may
 * manage and which one is their own. The delegate reads the member straight from the model instead
 * of through data(), then lays out avatar, name, role badge, username and manage button, mirrored
 * for right-to-left. roleLabel() and roleColor() supply the badge's text and tint.
 */
#include "app/features/groups/presentation/widgets/group_members_model.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/groups/domain/group_roles.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QPainter>

namespace zorva {

namespace m = groups_metrics;

bool GroupMembersModel::set(std::vector<GroupMemberEntity> members, QString myRole, std::optional<QString> myUserId)
{
    // A reset makes views drop their selection and current row, so equal input is caught first.
    // The result tells the caller whether anything changed.
    if (members == members_ && myRole == myRole_ && myUserId == myUserId_)
        return false;
    beginResetModel();
    members_ = std::move(members);
    myRole_ = std::move(myRole);
    myUserId_ = std::move(myUserId);
    endResetModel();
    return true;
}

// A flat list must report no rows below a valid parent, or views would take the items for a tree.
int GroupMembersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(members_.size()); }

bool GroupMembersModel::isManageable(int row) const { return group_roles::canManage(myRole_, myUserId_, member(row)); }

// While the viewer's id is unknown, no row counts as their own.
bool GroupMembersModel::isMe(int row) const { return myUserId_ && member(row).userId == *myUserId_; }

QVariant GroupMembersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole: return group_roles::memberDisplayName(member(index.row()));
    case ManageableRole: return isManageable(index.row());
    case IsMeRole: return isMe(index.row());
    default: return {};
    }
}

QString roleLabel(const QString& role, const AppLocalizations* t)
{
    if (!t)
        return role;
    if (role == GroupMemberEntity::kOwner)
        return t->groupRoleOwner();
    if (role == GroupMemberEntity::kAdmin)
        return t->groupRoleAdmin();
    if (role == GroupMemberEntity::kMember)
        return t->groupRoleMember();
    // A role not known here is shown by its raw name, and roleColor() gives it the same grey as a
    // plain member.
    return role;
}

QColor roleColor(const QString& role)
{
    if (role == GroupMemberEntity::kOwner)
        return QColor(0xFF, 0xB3, 0x00);
    if (role == GroupMemberEntity::kAdmin)
        return QColor(0x21, 0x96, 0xF3);
    return QColor(0x9E, 0x9E, 0x9E);
}

GroupMemberDelegate::GroupMemberDelegate(ImageCache* images, QObject* parent)
    : QStyledItemDelegate(parent), images_(images)
{
}

QSize GroupMemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), m::kMemberRowHeight);
}

QRect GroupMemberDelegate::manageButtonRect(const QRect& row, Qt::LayoutDirection direction)
{
    // right() is the last pixel inside the row, hence the + 1. With a padding of 16, a button of
    // 32 and a row from 0 to 399, x is 352 and the button covers 352 to 383, leaving 16 pixels
    // free.
    const int x = direction == Qt::RightToLeft ? row.left() + m::kCardPadding
                                               : row.right() - m::kCardPadding - m::kManageButton + 1;
    return QRect(x, row.top() + (row.height() - m::kManageButton) / 2, m::kManageButton, m::kManageButton);
}

void GroupMemberDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The index must come directly from a GroupMembersModel; with a proxy model in between the
    // cast gives null and the row stays blank.
    const auto* model = qobject_cast<const GroupMembersModel*>(index.model());
    if (!model)
        return;
    const QWidget* view = option.widget;
    const AppColorsExtension& c = AppColors::of(view);
    const GroupMemberEntity& member = model->member(index.row());
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect row = option.rect;
    // The view uses one painter for many rows, so the pen, brush, font and hints set here are
    // undone by the restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver && !model->isMe(index.row()))
        p->fillRect(row, withOpacity(c.textPrimary, 0.04));

    const QString name = group_roles::memberDisplayName(member);
    const int avatarX = rtl ? row.right() - m::kCardPadding - m::kMemberAvatar + 1 : row.left() + m::kCardPadding;
    const QRect avatar(avatarX, row.top() + (row.height() - m::kMemberAvatar) / 2, m::kMemberAvatar, m::kMemberAvatar);
    // Without a cache or an avatar address the picture is null, and the initial passed along with
    // it is what there is to draw.
    const QImage picture =
        (images_ && member.avatarUrl && !member.avatarUrl->isEmpty()) ? images_->image(*member.avatarUrl) : QImage();
    group_widgets::paintAvatar(*p, avatar, picture, group_widgets::initialOf(name), view);

    const bool manageable = model->isManageable(index.row());
    const QRect manage = manageButtonRect(row, option.direction);
    // The text lies between the avatar and the manage button, or reaches to the card's padding
    // when the row has no button. In right-to-left the two swap sides.
    const int textStart = rtl ? (manageable ? manage.right() + 8 : row.left() + m::kCardPadding) : avatar.right() + 12;
    const int textEnd = rtl ? avatar.left() - 12 : (manageable ? manage.left() - 8 : row.right() - m::kCardPadding);
    const int textWidth = qMax(0, textEnd - textStart);
    const bool hasUsername = member.username && !member.username->isEmpty();

    // The badge is measured first so that a long name gives way to it.
    const QString badge = roleLabel(member.role, AppLocalizations::of(view));
    const QFont badgeFont = AppFonts::inter(11, 700);
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 14;
    const QFont nameFont = AppFonts::inter(15, 700);
    const QFontMetrics nameMetrics(nameFont);
    // With a text width of 200 and a badge of 54, the name may take 200 - 54 - 8 = 138 pixels
    // before it is elided. The lower bound of 0 covers rows too narrow for the badge.
    const QString shownName =
        nameMetrics.elidedText(isolatedName(name), Qt::ElideRight, qMax(0, textWidth - badgeWidth - 8));
    const int nameWidth = nameMetrics.horizontalAdvance(shownName);
    // With a username the name moves up to leave room for the second line, 24 pixels below it;
    // otherwise its 22 pixel line is centred in the row.
    const int lineTop = hasUsername ? row.top() + 10 : row.top() + (row.height() - 22) / 2;
    const QRect nameBox =
        rtl ? QRect(textEnd - nameWidth, lineTop, nameWidth, 22) : QRect(textStart, lineTop, nameWidth, 22);
    p->setFont(nameFont);
    p->setPen(c.textPrimary);
    p->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownName);
    const QColor tint = roleColor(member.role);
    // The name's box is only as wide as the shown text, so the badge follows it directly. Both
    // directions leave 8 free pixels: right() + 9 skips them because right() still belongs to the
    // name.
    const QRect badgeBox = rtl ? QRect(nameBox.left() - 8 - badgeWidth, lineTop + 2, badgeWidth, 18)
                               : QRect(nameBox.right() + 9, lineTop + 2, badgeWidth, 18);
    p->setPen(Qt::NoPen);
    p->setBrush(withOpacity(tint, 0.16));
    p->drawRoundedRect(badgeBox, 9, 9);
    p->setPen(tint);
    p->setFont(badgeFont);
    p->drawText(badgeBox, Qt::AlignCenter, badge);
    if (hasUsername) {
        p->setFont(AppFonts::inter(13));
        p->setPen(c.textSecondary);
        const QString handle = QFontMetrics(p->font()).elidedText(QLatin1Char('@') + isolatedName(*member.username),
                                                                  Qt::ElideRight, textWidth);
        p->drawText(QRect(textStart, lineTop + 24, textWidth, 18),
                    Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), handle);
    }
    if (manageable) {
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(c.textSecondary, 0.12));
        p->drawRoundedRect(manage, 8, 8);
        paintIcon(*p, QRectF(manage), groups_icons::moreHoriz, 20, c.textSecondary);
    }
    p->restore();
}

}  // namespace zorva
