#pragma once

#include "app/features/messenger/domain/group_member_entity.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace zorva {

class ImageCache;

// The members of a group in the order the server listed them, with what the viewer may do to each
// row (the manage button). A new list replaces the rows in one reset; the view never sorts.
class GroupMembersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MemberRole = Qt::UserRole + 1, ManageableRole, IsMeRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows and the viewer; answers whether anything changed.
    bool set(std::vector<GroupMemberEntity> members, QString myRole, std::optional<QString> myUserId);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const GroupMemberEntity& member(int row) const { return members_[std::size_t(row)]; }
    bool isManageable(int row) const;
    bool isMe(int row) const;

private:
    std::vector<GroupMemberEntity> members_;
    QString myRole_;
    std::optional<QString> myUserId_;
};

// Paints one member row: avatar, name with the role badge, "@" and the user name, and the manage
// button where the model allows it.
class GroupMemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GroupMemberDelegate(ImageCache* images, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a row's manage button sits, in the row's rectangle.
    static QRect manageButtonRect(const QRect& row, Qt::LayoutDirection direction);

private:
    ImageCache* images_;
};

// The badge of a role: its label (the role itself for a role this client does not know) and colour.
QString roleLabel(const QString& role, const class AppLocalizations* t);
QColor roleColor(const QString& role);

}  // namespace zorva
