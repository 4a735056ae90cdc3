#pragma once

#include "app/features/groups/domain/topic.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace zorva {

// The server calls of a group's topics. Each fails with the REST client's errors; a list or topic
// that does not decode fails with the reader's error.
class TopicsRepository {
public:
    virtual ~TopicsRepository() = default;

    virtual QCoro::Task<std::vector<Topic>> list(QString conversationId) = 0;
    virtual QCoro::Task<Topic> create(QString conversationId, QString title, QString icon) = 0;
    virtual QCoro::Task<> remove(QString topicId) = 0;
};

}  // namespace zorva
