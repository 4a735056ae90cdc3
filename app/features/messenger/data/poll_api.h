#pragma once

#include "app/features/messenger/domain/poll.h"

#include <QCoroTask>

namespace zorva {

class DioClient;

// The poll calls of the REST client. Failures arrive as ApiException; a load or vote answer that
// is not an object fails too.
class PollApi {
public:
    virtual ~PollApi() = default;
    // POST /messenger/conversations/{id}/poll; the answer is not used. A poll made in a topic names
    // it, so that it lands where it was made rather than outside every topic.
    virtual QCoro::Task<> create(QString conversationId, std::optional<QString> topicId, polls::PollDraft draft,
                                 bool isAnonymous, bool isMultiple) = 0;
    // GET /messenger/messages/{id}/poll.
    virtual QCoro::Task<Poll> load(QString messageId) = 0;
    // POST /messenger/polls/{optionId}/vote: the poll as it stands after the vote.
    virtual QCoro::Task<Poll> vote(QString optionId) = 0;
};

class DioPollApi final : public PollApi {
public:
    explicit DioPollApi(DioClient& dio) : dio_(dio) {}
    QCoro::Task<> create(QString conversationId, std::optional<QString> topicId, polls::PollDraft draft,
                         bool isAnonymous, bool isMultiple) override;
    QCoro::Task<Poll> load(QString messageId) override;
    QCoro::Task<Poll> vote(QString optionId) override;

private:
    DioClient& dio_;
};

}  // namespace zorva
