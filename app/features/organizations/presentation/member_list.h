#pragma once

#include "app/features/organizations/domain/tenant_entity.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace zorva {

// The members of the organisation shown, for a QListView: one row per member in the
// organisation's order. `canManage` decides whether non-owner rows offer the role menu.
class MemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setMembers(QList<TenantMemberEntity> members, bool canManage);
    const TenantMemberEntity& member(int row) const { return members_.at(row); }
    bool canManage() const { return canManage_; }
    // Whether the row offers the role menu: managers, on anyone but an owner.
    bool hasRoleMenu(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<TenantMemberEntity> members_;
    bool canManage_ = false;
};

// Paints a member row: the initial in a circle, the display name and the e-mail, the call button
// and the role chip (with a drop-down arrow where the menu is offered). One geometry serves
// painting and hit testing.
class MemberRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;
    enum class Part { None, Call, Role };
    struct Geometry {
        QRect avatar;
        QRect text;
        QRect call;
        QRect role;
    };
    explicit MemberRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    static Geometry geometry(const QRect& row, const QString& roleLabel, bool withArrow);
    static QFont roleFont(const QWidget* widget);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The members list inside the detail page: as tall as its rows (the page scrolls), clicks on a
// row's call button or role chip reported by row.
class MemberListView : public QListView {
    Q_OBJECT
public:
    explicit MemberListView(MemberListModel* model, QWidget* parent = nullptr);
    MemberListModel* memberModel() const { return model_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    MemberRowDelegate::Part partAt(const QPoint& pos, int* row) const;

signals:
    void callRequested(int row);
    void roleMenuRequested(int row, const QPoint& globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    MemberListModel* model_;
};

}  // namespace zorva
