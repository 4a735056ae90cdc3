#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

namespace zorva {

class IMessengerRepository;

// The topics of a topic-enabled group, as a page of its own: the group's title, then one row per
// topic (its emoji and title) in the server's order. Opening a topic pushes the group's chat with
// the topic through the navigator; the back button calls `back`, given by the page that shows this
// one. A failed load leaves the list empty.
class TopicsListScreen : public QWidget {
    Q_OBJECT
public:
    TopicsListScreen(QString conversationId, QString title, IMessengerRepository* repository,
                     std::function<void()> back, QWidget* parent = nullptr);

    const QList<QJsonObject>& topics() const { return topics_; }
    bool isLoaded() const { return loaded_; }
    void openTopic(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load();

    QString conversationId_;
    IMessengerRepository* repository_;
    std::function<void()> back_;
    QList<QJsonObject> topics_;
    bool loaded_ = false;
    QListWidget* list_;
};

}  // namespace zorva
