#pragma once

#include "app/features/groups/domain/topic.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

namespace zorva {

class SwipeToDismiss;

// The topics of one group in the server's order (new ones appended). A realtime change replaces one
// row and says so; a load replaces them all.
class TopicsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void reset(std::vector<Topic> topics);
    void append(Topic topic);
    void removeRowAt(int row);
    // Replaces the topic of that id through `change`; false when it is not listed.
    bool update(const QString& topicId, const std::function<Topic(const Topic&)>& change);
    const std::vector<Topic>& topics() const { return topics_; }
    const Topic& topic(int row) const { return topics_[std::size_t(row)]; }
    int rowOf(const QString& topicId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Topic> topics_;
};

// One topic row: the emoji in a rounded box, the title, the last message's line (status tick for an
// own message, the sender, the text), the time and the unread badge. Drawn shifted while swiped.
class TopicDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Context {
        std::function<std::optional<QString>()> currentUserId;
        std::function<QDateTime()> now;
        std::function<QString()> youLabel;
        // The title a row shows (the default topic's in the reader's language); the stored title
        // when unset.
        std::function<QString(const Topic&)> titleOf;
        SwipeToDismiss* swipe = nullptr;
    };
    explicit TopicDelegate(Context context, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What the second line of a row says, in order: the tick (none, "sent", "delivered", "read"), the
    // sender label as written (" You: ", " Anna: ", or one space) and the text. Empty without text.
    struct Line {
        QString tick;
        QString sender;
        QString text;
    };
    static Line lineOf(const Topic& topic, const std::optional<QString>& me, const QString& you);

private:
    Context context_;
};

}  // namespace zorva
