#include "app/features/notes/data/notes_repository_impl.h"

#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/uuid.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_logging.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"

#include <QSet>

#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcNotes, "zorva.notes")

namespace {

bool isOwed(const OutboxOp& op)
{
    return op.status == OutboxOpStatus::Pending || op.status == OutboxOpStatus::Inflight;
}

// A create the server has not taken: waiting, or given up without an answer that it exists.
bool isUnsentCreate(const OutboxOp& op)
{
    return op.op == OutboxOpKind::Create
        && (op.status == OutboxOpStatus::Pending || op.status == OutboxOpStatus::FailedDead);
}

}  // namespace

NotesRepositoryImpl::NotesRepositoryImpl(NotesLocalDataSource& local, NotesRemoteDataSource& remote, OutboxQueue& queue,
                                         const AccountOwner& owner, Clock& clock, SendOutbox send)
    : local_(local), remote_(remote), queue_(queue), owner_(owner), clock_(clock), send_(std::move(send))
{
}

NotesRepositoryImpl::~NotesRepositoryImpl() = default;

void NotesRepositoryImpl::sendSoon()
{
    if (!send_)
        return;
    sendTimer_ = clock_.startTimer(kSendDelay, false, [this] { sendNow(); });
}

void NotesRepositoryImpl::sendNow()
{
    if (!send_)
        return;
    // Only the timer calls here or a change that has just been queued; the drain outlives us if it
    // must (it belongs to the replay engine).
    sendTimer_.reset();
    startDetached(send_(), QStringLiteral("[notes] send"));
}

std::unique_ptr<QObject> NotesRepositoryImpl::watchAll(ListListener listener)
{
    return local_.watchAll(std::move(listener));
}

std::unique_ptr<QObject> NotesRepositoryImpl::watchConflictCount(CountListener listener)
{
    return local_.watchAll([listener = std::move(listener)](const QList<NoteEntity>& notes) {
        int count = 0;
        for (const NoteEntity& note : notes)
            count += note.conflictedWith ? 1 : 0;
        listener(count);
    });
}

std::unique_ptr<QObject> NotesRepositoryImpl::watchWaitingForSession(CountListener listener)
{
    return queue_.watch([listener = std::move(listener)](const QList<OutboxOp>& records) {
        QSet<QString> waiting;
        for (const OutboxOp& op : records)
            if (op.feature == QLatin1String(kFeature) && isOwed(op) && NotesOutboxReplayHandler::waitsForSession(op))
                waiting.insert(op.entityId);
        listener(int(waiting.size()));
    });
}

OutboxOp NotesRepositoryImpl::newRecord(OutboxOpKind kind, const QString& noteId,
                                        const std::optional<QString>& owner) const
{
    OutboxOp op;
    op.opId = newUuidV4();
    op.feature = QString::fromLatin1(kFeature);
    op.op = kind;
    op.entityId = noteId;
    op.createdAt = clock_.now().toUtc();
    op.ownerId = owner;
    return op;
}

// The note's records in queue order. The queue answers without suspending.
QCoro::Task<QList<OutboxOp>> NotesRepositoryImpl::recordsOf(const QString& noteId)
{
    const QList<OutboxOp> all = co_await queue_.pending();
    QList<OutboxOp> out;
    for (const OutboxOp& op : all)
        if (op.feature == QLatin1String(kFeature) && op.entityId == noteId)
            out.append(op);
    co_return out;
}

QCoro::Task<NoteEntity> NotesRepositoryImpl::create(QString title, QString content, NoteSource source)
{
    const std::optional<QString> owner = co_await owner_.signedInAccount();
    NoteEntity note;
    note.id = newUuidV4();
    note.title = title;
    note.content = content;
    note.source = source;
    note.createdAt = clock_.now().toUtc();
    note.updatedAt = note.createdAt;
    note.localPending = true;

    OutboxOp op = newRecord(OutboxOpKind::Create, note.id, owner);
    op.createdAt = note.createdAt;
    op.payload = QJsonObject{{QStringLiteral("title"), title},
                             {QStringLiteral("content"), content},
                             {QStringLiteral("source"), noteSourceName(source)}};
    // The record first: a note the store failed to keep still reaches the server (and comes back
    // with the next refresh), while a stored note without its record would never be sent.
    co_await queue_.enqueue(op);
    local_.upsert(note);
    sendSoon();
    co_return note;
}

QCoro::Task<NoteEntity> NotesRepositoryImpl::update(QString id, std::optional<QString> title,
                                                    std::optional<QString> content)
{
    const std::optional<QString> owner = co_await owner_.signedInAccount();
    const std::optional<NoteEntity> stored = local_.getById(id);
    if (!stored)
        throw std::logic_error(("Note " + id + " not in local store").toStdString());
    NoteEntity updated = *stored;
    if (title)
        updated.title = *title;
    if (content)
        updated.content = *content;
    updated.localPending = true;

    // The outbox is read and written before the note, as in create.
    const QList<OutboxOp> records = co_await recordsOf(id);
    // While the server has not taken the note, the edit rides on its create (one given up is tried
    // again from the start).
    for (const OutboxOp& record : records) {
        if (!isUnsentCreate(record))
            continue;
        OutboxOp folded = record;
        QJsonObject payload = record.payload.value_or(QJsonObject());
        if (title)
            payload.insert(QStringLiteral("title"), *title);
        if (content)
            payload.insert(QStringLiteral("content"), *content);
        folded.payload = payload;
        if (folded.status == OutboxOpStatus::FailedDead) {
            folded.status = OutboxOpStatus::Pending;
            folded.attempts = 0;
            folded.lastError.reset();
        }
        co_await queue_.enqueue(folded);
        local_.upsert(updated);
        sendSoon();
        co_return updated;
    }

    for (const OutboxOp& record : records)
        if (record.op == OutboxOpKind::Update)
            co_await queue_.remove(record.opId);
    OutboxOp op = newRecord(OutboxOpKind::Update, id, owner);
    QJsonObject payload;
    if (title)
        payload.insert(QStringLiteral("title"), *title);
    if (content)
        payload.insert(QStringLiteral("content"), *content);
    op.payload = payload;
    op.expectedUpdatedAt = stored->updatedAt;
    co_await queue_.enqueue(op);
    local_.upsert(updated);
    sendSoon();
    co_return updated;
}

QCoro::Task<> NotesRepositoryImpl::remove(QString id)
{
    const std::optional<QString> owner = co_await owner_.signedInAccount();
    const QList<OutboxOp> records = co_await recordsOf(id);
    bool neverSent = false;
    for (const OutboxOp& record : records)
        neverSent = neverSent || isUnsentCreate(record);

    if (neverSent) {
        for (const OutboxOp& record : records)
            co_await queue_.remove(record.opId);
    } else {
        for (const OutboxOp& record : records)
            if (record.op == OutboxOpKind::Update)
                co_await queue_.remove(record.opId);
    }
    local_.remove(id);
    local_.markTombstone(id);
    if (!neverSent) {
        const OutboxOp op = newRecord(OutboxOpKind::Delete, id, owner);
        co_await queue_.enqueue(op);
        sendSoon();
    }
}

// Earlier versions gave a write up when its session had expired, though the note was never at
// fault: such a write is taken up again.
QCoro::Task<bool> NotesRepositoryImpl::takeUpSessionRefusals()
{
    const QList<OutboxOp> records = co_await queue_.pending();
    bool revived = false;
    for (OutboxOp op : records) {
        if (op.feature != QLatin1String(kFeature) || op.status != OutboxOpStatus::FailedDead
            || !NotesOutboxReplayHandler::waitsForSession(op))
            continue;
        op.status = OutboxOpStatus::Pending;
        co_await queue_.enqueue(op);
        revived = true;
    }
    co_return revived;
}

QCoro::Task<> NotesRepositoryImpl::refresh()
{
    try {
        const bool revived = co_await takeUpSessionRefusals();
        if (revived)
            sendNow();
    } catch (const std::exception& error) {
        qCWarning(lcNotes).noquote() << "[notes] taking up refused writes failed:" << error.what();
    }
    try {
        co_await refreshOrFail();
    } catch (const std::exception& error) {
        qCDebug(lcNotes).noquote() << "[notes] refresh ended:" << error.what();
    }
}

QCoro::Task<> NotesRepositoryImpl::refreshOrFail()
{
    // Expired tombstones go even when the server cannot be reached.
    local_.tombstonedIds();

    QList<QJsonObject> server;
    bool complete = false;
    for (int page = 0; page < kMaxRefreshPages; ++page) {
        const int offset = page * NotesRemoteDataSource::kPageSize;
        const QList<QJsonObject> items = co_await remote_.getAll(offset);
        server.append(items);
        if (items.size() < NotesRemoteDataSource::kPageSize) {
            complete = true;
            break;
        }
    }

    // Thousands of notes take longer to read than a frame lasts: a worker reads them, in order.
    struct Read {
        QList<NoteEntity> notes;
        QSet<QString> ids;
        int unreadable = 0;
    };
    auto readNotes = [server = std::move(server)]() {
        Read read;
        read.notes.reserve(server.size());
        read.ids.reserve(server.size());
        for (const QJsonObject& item : server) {
            const QJsonValue idValue = item.value(QStringLiteral("id"));
            if (idValue.isString())
                read.ids.insert(idValue.toString());
            try {
                read.notes.append(noteFromServerJson(item));
            } catch (const JsonDecodeError&) {
                ++read.unreadable;
            }
        }
        return read;
    };
    const std::weak_ptr<bool> alive = alive_;
    const Read read = co_await runOffUiThread(std::move(readNotes));
    if (alive.expired())
        co_return;

    // From here on nothing waits: what was edited, queued or deleted during the fetch counts.
    QSet<QString> owed;
    const QList<OutboxOp> records = co_await queue_.pending();
    for (const OutboxOp& op : records)
        if (op.feature == QLatin1String(kFeature) && isOwed(op))
            owed.insert(op.entityId);
    const QSet<QString> tombstoned = local_.tombstonedIds();
    // The store's own table of its notes: not built again for every refresh.
    const QHash<QString, NoteEntity> byId = local_.getAllById();

    const QSet<QString>& serverIds = read.ids;
    const int unreadable = read.unreadable;
    QList<NoteEntity> upserts;
    for (const NoteEntity& note : read.notes) {
        if (owed.contains(note.id) || tombstoned.contains(note.id))
            continue;
        const auto stored = byId.constFind(note.id);
        if (stored != byId.cend() && (stored->localPending || *stored == note))
            continue;
        upserts.append(note);
    }
    if (unreadable > 0)
        qCWarning(lcNotes).noquote() << "[notes] refresh skipped" << unreadable << "unreadable server notes";

    QStringList removals;
    // Only a whole list tells which notes the server no longer has.
    if (complete) {
        for (const NoteEntity& note : byId)
            if (!serverIds.contains(note.id) && !note.localPending && !owed.contains(note.id))
                removals.append(note.id);
    }
    local_.apply(upserts, removals);
}

QCoro::Task<> NotesRepositoryImpl::resolveConflict(QString id, ConflictResolution resolution)
{
    const std::optional<QString> owner = co_await owner_.signedInAccount();
    const std::optional<NoteEntity> stored = local_.getById(id);
    if (!stored || !stored->conflictedWith)
        co_return;
    const QJsonObject server = *stored->conflictedWith;
    const QList<OutboxOp> records = co_await recordsOf(id);
    const OutboxOp* conflicted = nullptr;
    for (const OutboxOp& record : records)
        if (record.status == OutboxOpStatus::FailedConflict) {
            conflicted = &record;
            break;
        }

    if (isDeletedOnServer(server)) {
        co_await settleDeletedOnServer(*stored, records, resolution, owner);
        co_return;
    }
    if (resolution == ConflictResolution::AcceptServer) {
        // Read first: a version that does not read changes nothing.
        const NoteEntity resolved = noteFromServerJson(server);
        if (conflicted)
            co_await queue_.remove(conflicted->opId);
        local_.upsert(resolved);
        co_return;
    }

    const QJsonValue time = server.value(QStringLiteral("updatedAt"));
    const std::optional<Instant> serverTime = Instant::parse(time.isString() ? time.toString() : QString());
    if (!serverTime)
        throw JsonDecodeError(QStringLiteral("server version of note: \"updatedAt\" is not a time"));
    if (conflicted) {
        OutboxOp again = newRecord(OutboxOpKind::Update, id, owner);
        again.payload = conflicted->payload;
        again.expectedUpdatedAt = *serverTime;
        co_await queue_.remove(conflicted->opId);
        co_await queue_.enqueue(again);
    } else {
        // An edit made after the conflict replaced the refused record: it goes on top of the
        // server's version too.
        for (OutboxOp record : records) {
            if (record.op != OutboxOpKind::Update || record.status != OutboxOpStatus::Pending)
                continue;
            record.expectedUpdatedAt = *serverTime;
            co_await queue_.enqueue(record);
        }
    }
    local_.upsert(stored->copyWith({.clearConflict = true}));
    // The user has settled it: the choice goes out now, not after a pause in typing.
    sendNow();
}

// Taking the server's side drops the note here too; keeping one's own makes it again on the server
// from what this device holds, under the same id.
QCoro::Task<> NotesRepositoryImpl::settleDeletedOnServer(NoteEntity stored, QList<OutboxOp> records,
                                                         ConflictResolution resolution, std::optional<QString> owner)
{
    for (const OutboxOp& record : records)
        co_await queue_.remove(record.opId);
    if (resolution == ConflictResolution::AcceptServer) {
        local_.remove(stored.id);
        co_return;
    }
    OutboxOp again = newRecord(OutboxOpKind::Create, stored.id, owner);
    again.payload = QJsonObject{{QStringLiteral("title"), stored.title},
                                {QStringLiteral("content"), stored.content},
                                {QStringLiteral("source"), noteSourceName(stored.source)}};
    co_await queue_.enqueue(again);
    local_.upsert(stored.copyWith({.localPending = true, .clearConflict = true}));
    sendNow();
}

}  // namespace zorva
