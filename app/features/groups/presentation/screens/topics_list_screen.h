#pragma once

#include "app/features/groups/domain/topic.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QListView;
class QStackedWidget;

namespace zorva {

class Clock;
class GroupsMessenger;
class SwipeToDismiss;
class TopicsModel;
class TopicsRepository;

namespace group_widgets {
class PageBar;
class ThemedLabel;
}  // namespace group_widgets

// The topics of a topic-enabled group: one row per topic in the server's order, kept current from
// the realtime topic and message events (a new message counts as unread here until the next load).
// A group without topics gets the default one. Opening a topic pushes the group's chat with the
// topic and reloads on return; a row swiped away (or deleted from its menu) is deleted after a
// confirmation and the list read again. Loads are single-flight: a load asked for while one runs
// follows it once, so two at the same time never both create the default topic. Failures are
// silent. The back arrow calls `back`, given by the page that shows this one; so does the group
// leaving the conversation list (left or deleted).
class TopicsListScreen : public QWidget {
    Q_OBJECT
public:
    TopicsListScreen(QString conversationId, QString title, TopicsRepository& repository, GroupsMessenger& messenger,
                     Clock& clock, std::function<void()> back, QWidget* parent = nullptr);

    TopicsModel* model() const { return model_; }
    QListView* view() const { return view_; }
    bool isLoading() const { return loading_; }
    // Starts a load, or asks the running one to be followed by another.
    void reload();
    void openTopic(int row);
    QCoro::Task<> deleteTopic(int row);
    void showCreateTopicDialog();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownTitle(const Topic& topic) const;
    QCoro::Task<> loadTopics();
    QCoro::Task<> createTopic(QString title, QString icon);
    void refresh();

    QString conversationId_;
    QString title_;
    TopicsRepository& repository_;
    GroupsMessenger& messenger_;
    Clock& clock_;
    std::function<void()> back_;
    bool loading_ = true;
    bool loadRunning_ = false;
    bool loadAgain_ = false;
    bool groupListed_ = false;  // the group was seen in the conversation list
    bool closing_ = false;
    group_widgets::PageBar* bar_;
    QStackedWidget* body_;
    group_widgets::ThemedLabel* empty_;
    QListView* view_;
    TopicsModel* model_;
    SwipeToDismiss* swipe_;
};

}  // namespace zorva
