#pragma once

#include "app/features/messenger/domain/shared_media_item.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include <vector>

class QLabel;

namespace zorva {

struct ByteSizeUnits;

class ImageCache;
class ProgressSpinner;

// The items of one kind of shared media, in the server's order; pages are only ever appended.
class SharedMediaModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(std::vector<SharedMediaItem> items);
    const SharedMediaItem& item(int row) const { return items_.at(size_t(row)); }
    const std::vector<SharedMediaItem>& items() const { return items_; }

private:
    std::vector<SharedMediaItem> items_;
};

// A grid of square cells, three to a row, each the item's picture covering it (a plain box while
// it loads, a broken-picture mark when it fails); a video may carry a play mark. Pictures come from
// the image cache, which fetches and decodes them away from the UI thread.
class MediaGridView : public QListView {
    Q_OBJECT
public:
    struct Look {
        bool rounded = false;
        bool videoMarks = true;
    };
    MediaGridView(ImageCache* images, Look look, QWidget* parent = nullptr);

    int cellSide() const { return side_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitCells();

    int side_ = 1;
};

// One row of a document or a link: a badge (the extension, or a link mark), a title and, unless
// compact, a subtitle.
class SharedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Mode { Documents, Links };
    SharedRowDelegate(Mode mode, bool compact, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row shows, for the views and their tests.
    static QString title(Mode mode, const SharedMediaItem& item, const QString& defaultFileName);
    static QString subtitle(Mode mode, const SharedMediaItem& item, const ByteSizeUnits& units);

    // The localized name of a document without one.
    void setDefaultFileName(const QString& text) { defaultFileName_ = text; }

private:
    Mode mode_;
    bool compact_;
    QString defaultFileName_;
};

// A list of documents or links with thin separators.
class SharedRowsView : public QListView {
    Q_OBJECT
public:
    SharedRowsView(SharedRowDelegate::Mode mode, bool compact, QWidget* parent = nullptr);
    SharedRowDelegate* rowDelegate() const { return delegate_; }

private:
    SharedRowDelegate* delegate_;
};

// One tab's body: a spinner while its first page loads, an empty state when nothing came, else
// its list.
class SharedTabBody : public QStackedWidget {
    Q_OBJECT
public:
    enum class State { Loading, Empty, List };
    // `emptyIcon` 0 shows the empty text alone, small.
    SharedTabBody(QWidget* list, char32_t emptyIcon, QWidget* parent = nullptr);

    void setState(State state);
    State state() const { return state_; }
    void setEmptyText(const QString& text);
    QString emptyText() const;
    QWidget* list() const { return list_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();

    QWidget* list_;
    char32_t emptyIcon_;
    ProgressSpinner* spinner_;
    QLabel* emptyIconLabel_ = nullptr;
    QLabel* emptyLabel_;
    State state_ = State::Loading;
};

}  // namespace zorva
