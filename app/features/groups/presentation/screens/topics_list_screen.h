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
// the topic. A failed load leaves the list empty.
class TopicsListScreen : public QWidget {
    Q_OBJECT
public:
    struct Navigation {
        std::function<void(const QString& location, const QVariant& extra)> push;
        std::function<void()> back;
    };

    TopicsListScreen(QString conversationId, QString title, IMessengerRepository* repository, Navigation navigation,
                     QWidget* parent = nullptr);

    const QList<QJsonObject>& topics() const { return topics_; }
    bool isLoaded() const { return loaded_; }
    void openTopic(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load();

    QString conversationId_;
    IMessengerRepository* repository_;
    Navigation navigation_;
    QList<QJsonObject> topics_;
    bool loaded_ = false;
    QListWidget* list_;
};

}  // namespace zorva
