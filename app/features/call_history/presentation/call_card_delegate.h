#pragma once

#include "app/core/utils/instant.h"
#include "app/features/call_history/domain/call_entry.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>

namespace zorva {

class AppLocalizations;

// The rows of the call history, newest first, and whether a call-back runs (every call-again
// button then shows a spinner).
class CallHistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_.size(); }
    QVariant data(const QModelIndex& index, int role) const override;

    void setRows(QList<CallEntry> rows);
    const QList<CallEntry>& rows() const { return rows_; }
    const CallEntry& rowAt(int row) const { return rows_.at(row); }
    void setCallBackRunning(bool running);
    bool callBackRunning() const { return callBackRunning_; }
    // The table the rows' names are told in; null gives the English words.
    void setLocalizations(const AppLocalizations* l10n);

private:
    QList<CallEntry> rows_;
    const AppLocalizations* l10n_ = nullptr;
    bool callBackRunning_ = false;
};

// One call of the history as a card: the avatar in its ring (the error colour when missed, else
// the name's accent colour) with the mesh marker, the name, the date line, "Missed", the mesh chip,
// the AI twin block, the recording and summary badges, the duration and the call-again button.
class CallCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Services {
        std::function<Instant()> now;
        std::function<QImage(const QString& url)> avatar;
    };

    static constexpr int kAvatar = 44;
    static constexpr int kGap = 8;

    CallCardDelegate(Services services, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int heightFor(const CallEntry& row, int width) const;

    // The call-again button of a card laid out in `rect`; empty for mesh rows.
    static QRect callAgainRect(const QRect& rect, const CallEntry& row);

signals:
    void tapped(const zorva::CallEntry& row);
    void callAgain(const zorva::CallEntry& row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    Services services_;
};

}  // namespace zorva
