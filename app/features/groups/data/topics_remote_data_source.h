#pragma once

#include "app/features/groups/domain/topics_repository.h"

namespace zorva {

class DioClient;

// The topics of a group on the server: GET and POST ".../conversations/{id}/topics" and DELETE
// "/messenger/topics/{id}". Every id enters the path escaped.
class TopicsRemoteDataSource final : public TopicsRepository {
public:
    explicit TopicsRemoteDataSource(DioClient& dio) : dio_(dio) {}

    QCoro::Task<std::vector<Topic>> list(QString conversationId) override;
    QCoro::Task<Topic> create(QString conversationId, QString title, QString icon) override;
    QCoro::Task<> remove(QString topicId) override;

private:
    DioClient& dio_;
};

}  // namespace zorva
