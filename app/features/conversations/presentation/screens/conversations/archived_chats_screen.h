#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QStackedLayout;

namespace zorva {

class Clock;
class ConversationListModel;
class ConversationSwipeController;
class ConversationTileDelegate;
class EmptyStateView;
class ImageCache;
class MessengerBloc;

// The archived conversations of this device, opened from the home's archive row as a page of its
// own. It keeps a private copy of the archived ids taken when it opened; each unarchive is passed to
// the home at once, and the page leaves when its last id is gone. Rows are the home's tiles in the
// state's order; a swipe towards the reading start or the row's sheet unarchives.
class ArchivedChatsScreen : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& conversationId)> toggleArchive;
        // A tap on a row: opens the conversation as the home does.
        std::function<void(const QString& conversationId)> open;
        // Shows the row's sheet with its one unarchive row.
        std::function<void(QWidget* anchor, std::function<void()> unarchive)> showSheet;
        std::function<void()> leave;
    };

    ArchivedChatsScreen(MessengerBloc& bloc, QSet<QString> archivedIds, Actions actions, Clock& clock,
                        std::function<QColor(const QString&)> accent = {}, QWidget* parent = nullptr);

    const QSet<QString>& localArchivedIds() const { return localArchivedIds_; }
    QString title() const;
    ConversationListModel& model() const { return *model_; }
    QListView* listView() const { return list_; }
    void unarchive(const QString& conversationId);
    // Avatar pictures of the rows; none shows letter avatars.
    void setImageCache(ImageCache* images);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void retranslate();

    MessengerBloc& bloc_;
    QSet<QString> localArchivedIds_;
    Actions actions_;
    QLabel* title_;
    QStackedLayout* stack_;
    QListView* list_;
    QWidget* emptyHost_;
    EmptyStateView* empty_ = nullptr;
    ConversationListModel* model_;
    ConversationTileDelegate* delegate_;
    ConversationSwipeController* swipe_;
};

}  // namespace zorva
