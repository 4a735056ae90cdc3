/*
 * Lists the members of an organisation as painted rows and reports clicks on the parts of a row.
 * setMembers() resets the model, the view then fixes its height to the new row count, and the
 * delegate paints each row without child widgets. The call button and the role chip are therefore
 * only rectangles: paint() and partAt() both get them from geometry(), and must pass it the same
 * label and arrow flag for clicks to match the picture. The view does not act on a click itself
 * but emits the row number.
 */
#include "app/features/organizations/presentation/member_list.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/l10n/app_localizations.h"

#include <QMouseEvent>
#include <QPainter>

namespace zorva {

namespace f = organization_format;

namespace {

enum Roles { RoleLabelRole = Qt::UserRole + 1 };

constexpr int kAvatar = 38;
constexpr int kCall = 36;
constexpr int kChipHeight = 24;
constexpr int kArrow = 16;

QString labelFor(const QWidget* widget, TenantRole role)
{
    // Without localizations the label is empty and the chip shrinks to its padding, for painting
    // and hit testing alike.
    const AppLocalizations* t = AppLocalizations::of(widget);
    return t ? f::roleLabel(*t, role) : QString();
}

}  // namespace

void MemberListModel::setMembers(QList<TenantMemberEntity> members, bool canManage)
{
    // The flag changes inside the reset together with the members, so views do not combine new
    // rows with the old right to manage.
    beginResetModel();
    members_ = std::move(members);
    canManage_ = canManage;
    endResetModel();
}

bool MemberListModel::hasRoleMenu(int row) const
{
    // The range is checked before members_ is read, so any row number may be passed, -1 included.
    return canManage_ && row >= 0 && row < members_.size() && members_.at(row).role != TenantRole::Owner;
}

int MemberListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(members_.size()); }

QVariant MemberListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty value instead of reading outside the
    // list.
    if (!index.isValid() || index.row() >= members_.size())
        return {};
    if (role == Qt::DisplayRole)
        return f::memberDisplayName(members_.at(index.row()));
    return {};
}

QFont MemberRowDelegate::roleFont(const QWidget*)
{
    // The application font, never a widget's: the hit test measures with the same font.
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

MemberRowDelegate::Geometry MemberRowDelegate::geometry(const QRect& row, const QString& roleLabel, bool withArrow)
{
    // Laid out from both ends, with the text taking what is left. In a row 320 wide and 62 high at
    // the origin, a label of 60 with an arrow makes the chip 96 wide, from x 219. The call button
    // then starts at 175, and the text runs from 53 with a width of 114.
    Geometry g;
    const int mid = row.center().y();
    g.avatar = QRect(row.left() + 4, mid - kAvatar / 2, kAvatar, kAvatar);
    // The 20 pixels are the padding at both ends of the label. The arrow's 16 also move the call
    // button left, so a wrong flag would shift both targets.
    const int chipWidth = QFontMetrics(roleFont(nullptr)).horizontalAdvance(roleLabel) + 20 + (withArrow ? kArrow : 0);
    g.role = QRect(row.right() - 4 - chipWidth, mid - kChipHeight / 2, chipWidth, kChipHeight);
    g.call = QRect(g.role.left() - 8 - kCall, mid - kCall / 2, kCall, kCall);
    g.text = QRect(g.avatar.right() + 12, row.top() + 8, g.call.left() - g.avatar.right() - 20, row.height() - 16);
    return g;
}

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {320, kRowHeight}; }

void MemberRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast needs the index to come straight from a MemberListModel; behind a proxy model
    // nothing would be painted.
    const auto* model = qobject_cast<const MemberListModel*>(index.model());
    if (!model)
        return;
    const QWidget* widget = option.widget;
    const AppColorsExtension& colors = AppColors::of(widget);
    const TenantMemberEntity& member = model->member(index.row());
    const bool menu = model->hasRoleMenu(index.row());
    const QString role = labelFor(widget, member.role);
    const Geometry g = geometry(option.rect, role, menu);
    // The painter is shared with the other rows, so the pen, brush, font and render hint are put
    // back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    QColor avatarFill = colors.primary;
    avatarFill.setAlphaF(0.16);
    p->setPen(Qt::NoPen);
    p->setBrush(avatarFill);
    p->drawEllipse(g.avatar);
    QFont initial = widget->font();
    initial.setPixelSize(16);
    initial.setWeight(QFont::Bold);
    p->setFont(initial);
    p->setPen(colors.primary);
    // The initial comes from the e-mail address, not from the display name beside it; an empty
    // address gives a question mark.
    p->drawText(g.avatar, Qt::AlignCenter,
                member.email.isEmpty() ? QStringLiteral("?") : member.email.left(1).toUpper());

    QFont name = widget->font();
    name.setPixelSize(14);
    name.setWeight(QFont::DemiBold);
    p->setFont(name);
    p->setPen(colors.textPrimary);
    // The text area is 46 high in a 62 pixel row, so name and address get 23 each, the address
    // starting at the name's last pixel line.
    const QRect nameBox(g.text.left(), g.text.top() + 2, g.text.width(), g.text.height() / 2);
    // Long names are cut with an ellipsis at the width of the box, or they would run under the
    // call button.
    p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(name).elidedText(f::memberDisplayName(member), Qt::ElideRight, nameBox.width()));
    QFont small = widget->font();
    small.setPixelSize(12);
    p->setFont(small);
    p->setPen(colors.textSecondary);
    const QRect mailBox(g.text.left(), nameBox.bottom(), g.text.width(), g.text.height() / 2);
    p->drawText(mailBox, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(member.email, Qt::ElideRight, mailBox.width()));

    QColor callFill = colors.primary;
    callFill.setAlphaF(0.12);
    p->setPen(Qt::NoPen);
    p->setBrush(callFill);
    p->drawEllipse(g.call);
    p->setFont(AppFonts::icons(20));
    p->setPen(colors.primary);
    const char32_t call = f::kCallGlyph;
    // fromUcs4 takes a code point by pointer and also handles glyphs beyond 16 bits, which need
    // two QChars.
    p->drawText(g.call, Qt::AlignCenter, QString::fromUcs4(&call, 1));

    const QColor roleColor = f::roleColor(member.role).resolve(widget);
    QColor chipFill = roleColor;
    chipFill.setAlphaF(0.14);
    p->setPen(Qt::NoPen);
    p->setBrush(chipFill);
    p->drawRoundedRect(g.role, kChipHeight / 2.0, kChipHeight / 2.0);
    p->setFont(roleFont(widget));
    p->setPen(roleColor);
    // With a menu the text gives up 22 pixels on the right, the arrow's 16 and a margin of 6.
    // Without one it has 10 on each side, which leaves exactly the measured label width.
    p->drawText(g.role.adjusted(10, 0, menu ? -kArrow - 6 : -10, 0), Qt::AlignCenter, role);
    if (menu) {
        p->setFont(AppFonts::icons(kArrow));
        const char32_t arrow = f::kDropDownGlyph;
        p->drawText(QRect(g.role.right() - kArrow - 6, g.role.top(), kArrow, g.role.height()), Qt::AlignCenter,
                    QString::fromUcs4(&arrow, 1));
    }
    p->restore();
}

MemberListView::MemberListView(MemberListModel* model, QWidget* parent) : QListView(parent), model_(model)
{
    setObjectName(QStringLiteral("memberList"));
    setModel(model_);
    setItemDelegate(new MemberRowDelegate(this));
    // Lets the view measure one row for all, which holds because sizeHint() is the same for each.
    setUniformItemSizes(true);
    // The fixed height is an exact multiple of the row height, so a frame would take space from
    // the rows.
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is pressed, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The page does the scrolling, so the list must show all its rows: three members give 186
    // pixels, none give 0.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    });
}

QSize MemberListView::sizeHint() const { return {320, model_->rowCount() * MemberRowDelegate::kRowHeight}; }

MemberRowDelegate::Part MemberListView::partAt(const QPoint& pos, int* row) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return MemberRowDelegate::Part::None;
    // The row is written even when no part is hit, so callers must look at the returned part
    // first; null is accepted by callers that need no row.
    if (row)
        *row = index.row();
    const bool menu = model_->hasRoleMenu(index.row());
    const MemberRowDelegate::Geometry g =
        MemberRowDelegate::geometry(visualRect(index), labelFor(this, model_->member(index.row()).role), menu);
    if (g.call.contains(pos))
        return MemberRowDelegate::Part::Call;
    // Where no menu is offered the chip is only a label, and a click on it counts as no part.
    if (menu && g.role.contains(pos))
        return MemberRowDelegate::Part::Role;
    return MemberRowDelegate::Part::None;
}

void MemberListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The position is relative to the viewport, as indexAt() and visualRect() expect.
    int row = -1;
    const MemberRowDelegate::Part part = partAt(event->position().toPoint(), &row);
    if (event->button() == Qt::LeftButton && part == MemberRowDelegate::Part::Call)
        emit callRequested(row);
    else if (event->button() == Qt::LeftButton && part == MemberRowDelegate::Part::Role)
        emit roleMenuRequested(row, event->globalPosition().toPoint());
    QListView::mouseReleaseEvent(event);
}

void MemberListView::mouseMoveEvent(QMouseEvent* event)
{
    // The hand cursor uses the same test as the click, so it appears exactly over the parts that
    // respond.
    const bool active = partAt(event->position().toPoint(), nullptr) != MemberRowDelegate::Part::None;
    viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

}  // namespace zorva
