#pragma once

#include "app/core/services/outbox_replay_service.h"

namespace zorva {

class CalendarLocalDataSource;
class CalendarRemoteDataSource;
class OutboxQueue;

// Sends the outbox records of feature "calendar": a creation as POST "/calendar" with the event's
// own id, a change as PATCH "/calendar/<id>" with the version it was made on, a deletion as
// DELETE.
//
// After a creation or change lands, the stored event takes the server's "updatedAt" and loses its
// pending mark, unless another record of the event still waits; such a waiting change made on
// the version just replaced is re-stamped with the server's, since it builds on this device's own
// write. A 409 writes the server's copy into the event's `conflictedWith` (the conflict the user
// then settles) and ends the record as a conflict. Other answers: no status, 408, 429, 5xx and
// anything below 400 are tried again; any other 4xx is given up; reasons read "HTTP <status>:
// <message>".
class CalendarOutboxReplayHandler final : public OutboxReplayHandler {
public:
    CalendarOutboxReplayHandler(CalendarRemoteDataSource& remote, CalendarLocalDataSource& local, OutboxQueue& queue);

    QString feature() const override;
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    QCoro::Task<> settle(OutboxOp op, QJsonObject answer);
    void markConflict(const QString& eventId, const QJsonObject& currentEvent);

    CalendarRemoteDataSource& remote_;
    CalendarLocalDataSource& local_;
    OutboxQueue& queue_;
};

}  // namespace zorva
