#include "app/features/notes/data/notes_outbox_replay_handler.h"

#include "app/core/api/api_exception.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/json_reader.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_logging.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"

namespace zorva {

namespace {

// A payload value that is a text, none when absent or null; anything else fails the replay.
std::optional<QString> textOf(const QJsonObject& payload, const char* key)
{
    const QJsonValue value = payload.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("note payload: \"%1\" is not a text").arg(QLatin1String(key)));
    return value.toString();
}

// The other records of the note still owed to the server: waiting or being sent.
QList<OutboxOp> othersOwed(const QList<OutboxOp>& records, const OutboxOp& op)
{
    QList<OutboxOp> out;
    for (const OutboxOp& other : records)
        if (other.opId != op.opId && other.feature == op.feature && other.entityId == op.entityId
            && (other.status == OutboxOpStatus::Pending || other.status == OutboxOpStatus::Inflight))
            out.append(other);
    return out;
}

}  // namespace

NotesOutboxReplayHandler::NotesOutboxReplayHandler(NotesRemoteDataSource& remote, NotesLocalDataSource& local,
                                                   OutboxQueue& queue)
    : remote_(remote), local_(local), queue_(queue)
{
}

QString NotesOutboxReplayHandler::feature() const { return QString::fromLatin1(NotesRepositoryImpl::kFeature); }

OutboxReplayResult NotesOutboxReplayHandler::resultOf(const ApiException& error)
{
    const int status = error.statusCode().value_or(0);
    const QString reason = QStringLiteral("HTTP %1: %2").arg(status).arg(error.message());
    if (!error.statusCode() || status == 401)
        return OutboxReplayRetry{reason, true};
    if (status < 400 || status > 499 || status == 408 || status == 429)
        return OutboxReplayRetry{reason};
    return OutboxReplayDead{reason};
}

bool NotesOutboxReplayHandler::waitsForSession(const OutboxOp& op)
{
    return op.lastError && op.lastError->startsWith(QLatin1String("HTTP 401"));
}

QCoro::Task<OutboxReplayResult> NotesOutboxReplayHandler::replay(OutboxOp op)
{
    try {
        co_return co_await send(op);
    } catch (const NoteConflictException& conflict) {
        const QJsonObject current = conflict.currentNote();
        try {
            keepConflict(op.entityId, current);
        } catch (const std::exception& error) {
            qCWarning(lcNotes).noquote() << "[notes] keeping the conflict on the note failed:" << error.what();
        }
        co_return OutboxReplayConflict{current};
    } catch (const ApiException& error) {
        co_return resultOf(error);
    } catch (const std::exception& error) {
        co_return OutboxReplayRetry{QString::fromUtf8(error.what())};
    }
}

QCoro::Task<OutboxReplayResult> NotesOutboxReplayHandler::send(const OutboxOp& op)
{
    const QJsonObject payload = op.payload.value_or(QJsonObject());
    switch (op.op) {
    case OutboxOpKind::Delete: co_await remote_.remove(op.entityId); break;
    case OutboxOpKind::Update: {
        const std::optional<QString> title = textOf(payload, "title");
        const std::optional<QString> content = textOf(payload, "content");
        QJsonObject answer;
        try {
            answer = co_await remote_.update(op.entityId, title, content, op.expectedUpdatedAt);
        } catch (const NoteConflictException& conflict) {
            // An edit sent again after its answer was lost meets its own earlier arrival: the
            // server holds exactly this change, which is then done.
            const QJsonObject current = conflict.currentNote();
            const bool same = current.contains(QStringLiteral("updatedAt"))
                && (!title || current.value(QStringLiteral("title")).toString() == *title)
                && (!content || current.value(QStringLiteral("content")).toString() == *content);
            if (!same)
                throw;
            answer = current;
        } catch (const ApiException& error) {
            // The note went on another device while this change waited. Giving the change up
            // would leave the note waiting here for ever; the user chooses as for any conflict.
            if (error.statusCode() != 404)
                throw;
            throw NoteConflictException(deletedOnServerVersion());
        }
        co_await clearPending(op, answer);
        break;
    }
    case OutboxOpKind::Create: {
        const QString title = textOf(payload, "title").value_or(QString());
        const QString content = textOf(payload, "content").value_or(QString());
        const QString source = textOf(payload, "source").value_or(QStringLiteral("MANUAL"));
        QJsonObject answer = co_await remote_.create(op.entityId, title, content, source);
        // A create sent again after its answer was lost is answered with the note as the server
        // took it the first time; an edit folded into the record since then still has to go out.
        const bool repeated = answer.value(QStringLiteral("title")).toString() != title
            || answer.value(QStringLiteral("content")).toString() != content;
        if (repeated) {
            const QJsonValue time = answer.value(QStringLiteral("updatedAt"));
            const std::optional<Instant> base = Instant::parse(time.isString() ? time.toString() : QString());
            const std::optional<QString> newTitle = title;
            const std::optional<QString> newContent = content;
            answer = co_await remote_.update(op.entityId, newTitle, newContent, base);
        }
        co_await clearPending(op, answer);
        break;
    }
    }
    co_return OutboxReplaySuccess{};
}

// The queue's calls complete without suspending (the records carry their owner), so no edit of the
// note slips in between these reads and writes.
QCoro::Task<> NotesOutboxReplayHandler::clearPending(const OutboxOp& op, const QJsonObject& answer)
{
    const QJsonValue time = answer.value(QStringLiteral("updatedAt"));
    const std::optional<Instant> serverTime = Instant::parse(time.isString() ? time.toString() : QString());

    const QList<OutboxOp> records = co_await queue_.pending();
    const QList<OutboxOp> others = othersOwed(records, op);
    // An edit queued while this write was out was based on the version before it; the server now
    // holds this write's version, which that edit supersedes.
    if (serverTime) {
        for (OutboxOp other : others) {
            if (other.op != OutboxOpKind::Update || other.status != OutboxOpStatus::Pending)
                continue;
            other.expectedUpdatedAt = *serverTime;
            co_await queue_.enqueue(other);
        }
    }

    const std::optional<NoteEntity> stored = local_.getById(op.entityId);
    if (!stored)
        co_return;
    NoteEntity settled = *stored;
    if (serverTime)
        settled.updatedAt = *serverTime;
    settled.localPending = stored->localPending && !others.isEmpty();
    if (settled != *stored)
        local_.upsert(settled);
}

void NotesOutboxReplayHandler::keepConflict(const QString& noteId, const QJsonObject& serverVersion)
{
    const std::optional<NoteEntity> stored = local_.getById(noteId);
    if (!stored)
        return;
    local_.upsert(stored->copyWith({.conflictedWith = serverVersion}));
}

}  // namespace zorva
