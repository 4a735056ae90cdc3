#pragma once

#include "app/core/services/outbox_replay_service.h"

namespace zorva {

class ContactsLocalDataSource;
class ContactsRemoteDataSource;

// Sends the outbox records of feature "contacts": {"action": "accept"} or {"action": "reject"} on
// the request named by the record's entityId, each a PATCH with an empty object.
//
// Answers: 404 and 409 (the request is gone or already answered) count as delivered; no answer,
// 401, 408, 429, 5xx and anything below 400 are tried again; any other 4xx, and an action this
// handler does not know, are given up. Once an accept is delivered or given up, its row loses the
// local mark (and learns the direct conversation when the server names it), so the next refresh
// owns it again.
class ContactsOutboxReplayHandler final : public OutboxReplayHandler {
public:
    ContactsOutboxReplayHandler(ContactsRemoteDataSource& remote, ContactsLocalDataSource& local);

    QString feature() const override;
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    void settleLocalAccept(const QString& requestId, const std::optional<QString>& conversationId);

    ContactsRemoteDataSource& remote_;
    ContactsLocalDataSource& local_;
};

}  // namespace zorva
