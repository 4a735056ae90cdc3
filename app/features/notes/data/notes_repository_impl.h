#pragma once

#include "app/core/storage/outbox_op.h"
#include "app/features/notes/domain/i_notes_repository.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace zorva {

class AccountOwner;
class Clock;
class ClockTimer;
class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

// Every change goes to the local store and, in the same step, into the outbox as a record of
// feature "notes"; the replay engine sends it later. Between the account lookup at its start and
// its end an operation does not wait, so its reads and writes of the store and the queue are never
// interleaved with a replay or another operation.
//
// With a way to send the outbox, a desktop left open keeps the server current: every change
// restarts a wait of kSendDelay and the outbox goes out when it ends, so a note being typed is sent
// once the typing pauses (its edits still fold into a create not sent yet); a resolved conflict is
// sent at once.
class NotesRepositoryImpl final : public INotesRepository {
public:
    static constexpr const char* kFeature = "notes";
    // Pages a refresh reads at most (200 notes each).
    static constexpr int kMaxRefreshPages = 500;
    static constexpr std::chrono::milliseconds kSendDelay{3000};

    // Sends the whole outbox (the replay engine's drain).
    using SendOutbox = std::function<QCoro::Task<>()>;

    NotesRepositoryImpl(NotesLocalDataSource& local, NotesRemoteDataSource& remote, OutboxQueue& queue,
                        const AccountOwner& owner, Clock& clock, SendOutbox send = {});
    ~NotesRepositoryImpl() override;

    std::unique_ptr<QObject> watchAll(ListListener listener) override;
    std::unique_ptr<QObject> watchConflictCount(CountListener listener) override;
    std::unique_ptr<QObject> watchWaitingForSession(CountListener listener) override;
    QCoro::Task<NoteEntity> create(QString title, QString content, NoteSource source = NoteSource::Manual) override;
    QCoro::Task<NoteEntity> update(QString id, std::optional<QString> title, std::optional<QString> content) override;
    QCoro::Task<> remove(QString id) override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) override;

private:
    QCoro::Task<QList<OutboxOp>> recordsOf(const QString& noteId);
    QCoro::Task<> settleDeletedOnServer(NoteEntity stored, QList<OutboxOp> records, ConflictResolution resolution,
                                        std::optional<QString> owner);
    OutboxOp newRecord(OutboxOpKind kind, const QString& noteId, const std::optional<QString>& owner) const;
    QCoro::Task<> refreshOrFail();
    QCoro::Task<bool> takeUpSessionRefusals();
    void sendSoon();
    void sendNow();

    NotesLocalDataSource& local_;
    NotesRemoteDataSource& remote_;
    OutboxQueue& queue_;
    const AccountOwner& owner_;
    Clock& clock_;
    SendOutbox send_;
    std::unique_ptr<ClockTimer> sendTimer_;
    // Gone with the repository: a refresh whose worker finishes after that ends without touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorva
