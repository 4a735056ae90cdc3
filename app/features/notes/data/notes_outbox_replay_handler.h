#pragma once

#include "app/core/services/outbox_replay_service.h"

#include <QJsonObject>
#include <QString>

namespace zorva {

class ApiException;
class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

// Replays the notes' outbox records: one server call per record, its outcome as a replay result.
// Never throws. After a write the server confirmed, the note takes the server's time; it stays
// marked pending while another record of it still waits, and those records are rebased on that
// time so that they do not conflict with the write just made. A conflict puts the server's version
// on the note, where the screens show it.
class NotesOutboxReplayHandler final : public OutboxReplayHandler {
public:
    NotesOutboxReplayHandler(NotesRemoteDataSource& remote, NotesLocalDataSource& local, OutboxQueue& queue);

    QString feature() const override;
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

    // Status to result: no answer (status 0), 408, 429 and anything outside 4xx retry; every other
    // 4xx is dead. The reason is "HTTP <status>: <message>".
    //
    // A 401 has already been through the client's token refresh, so the session could not be
    // renewed just now: the note is not at fault and waits, like a note without a connection, for
    // a session that works (a later pass, a new sign-in), using up none of its attempts.
    static OutboxReplayResult resultOf(const ApiException& error);
    // Whether a record's last error says it waits for a session (see resultOf).
    static bool waitsForSession(const OutboxOp& op);

private:
    QCoro::Task<OutboxReplayResult> send(const OutboxOp& op);
    QCoro::Task<> clearPending(const OutboxOp& op, const QJsonObject& answer);
    void keepConflict(const QString& noteId, const QJsonObject& serverVersion);

    NotesRemoteDataSource& remote_;
    NotesLocalDataSource& local_;
    OutboxQueue& queue_;
};

}  // namespace zorva
