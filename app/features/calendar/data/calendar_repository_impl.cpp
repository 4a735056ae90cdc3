#include "app/features/calendar/data/calendar_repository_impl.h"

#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"

#include <QHash>
#include <QSet>

namespace zorva {

namespace {

const QString kServerType = QStringLiteral("calendar event");

QJsonObject objectOf(const OrderedJson& json) { return json.toJsonValue().toObject(); }

CalendarEventType serverType(const JsonReader& r)
{
    const QString wire = r.string(QStringLiteral("type"), QStringLiteral("EVENT")).toUpper();
    return calendarEventTypeFromWire(wire).value_or(CalendarEventType::Event);
}

}  // namespace

CalendarRepositoryImpl::CalendarRepositoryImpl(CalendarLocalDataSource& local, CalendarRemoteDataSource& remote,
                                               OutboxQueue& queue, OutboxReplayService& replay, Clock& clock,
                                               std::function<QString()> newId)
    : local_(local), remote_(remote), queue_(queue), replay_(replay), clock_(clock), newId_(std::move(newId))
{
}

CalendarEventEntity CalendarRepositoryImpl::entityFromServerJson(const QJsonObject& json)
{
    const JsonReader r(json, kServerType);
    CalendarEventEntity e;
    e.id = r.requiredString(QStringLiteral("id"));
    e.title = r.string(QStringLiteral("title"));
    e.description = r.optionalString(QStringLiteral("description"));
    e.type = serverType(r);
    e.startAt = r.requiredInstant(QStringLiteral("startAt"));
    e.endAt = r.optionalInstant(QStringLiteral("endAt"));
    e.allDay = r.boolean(QStringLiteral("allDay"), false);
    e.reminderAt = r.optionalInstant(QStringLiteral("reminderAt"));
    e.reminderSent = r.boolean(QStringLiteral("reminderSent"), false);
    e.displayTime = r.optionalString(QStringLiteral("displayTime"));
    const QJsonValue recurrence = json.value(QStringLiteral("recurrence"));
    if (recurrence.isObject())
        e.recurrence = recurrence.toObject();
    e.contactIds = r.stringList(QStringLiteral("contactIds"));
    e.createdBy = r.string(QStringLiteral("createdBy"), QStringLiteral("MANUAL"));
    e.createdAt = r.requiredInstant(QStringLiteral("createdAt"));
    e.updatedAt = r.requiredInstant(QStringLiteral("updatedAt"));
    return e;
}

OrderedJson CalendarRepositoryImpl::toServerJson(const CalendarEventEntity& event)
{
    OrderedJson json = OrderedJson::object();
    json.set("title", event.title);
    if (event.description)
        json.set("description", *event.description);
    json.set("type", calendarEventTypeWire(event.type)).set("startAt", event.startAt.toUtc());
    if (event.endAt)
        json.set("endAt", event.endAt->toUtc());
    json.set("allDay", event.allDay);
    if (event.reminderAt)
        json.set("reminderAt", event.reminderAt->toUtc());
    if (event.displayTime)
        json.set("displayTime", *event.displayTime);
    if (event.recurrence)
        json.set("recurrence", *event.recurrence);
    json.set("contactIds", event.contactIds).set("createdBy", event.createdBy);
    return json;
}

OrderedJson CalendarRepositoryImpl::changeBody(const CalendarEventUpdate& change)
{
    OrderedJson json = OrderedJson::object();
    json.set("title", change.title);
    if (change.description)
        json.set("description", *change.description);
    else if (change.clear.description)
        json.set("description", nullptr);
    json.set("type", calendarEventTypeWire(change.type)).set("startAt", change.startAt.toUtc());
    if (change.endAt)
        json.set("endAt", change.endAt->toUtc());
    json.set("allDay", change.allDay);
    if (change.reminderAt)
        json.set("reminderAt", change.reminderAt->toUtc());
    else if (change.clear.reminderAt)
        json.set("reminderAt", nullptr);
    json.set("displayTime", change.displayTime);
    if (change.recurrence)
        json.set("recurrence", *change.recurrence);
    else if (change.clear.recurrence)
        json.set("recurrence", nullptr);
    if (change.contactIds)
        json.set("contactIds", *change.contactIds);
    else if (change.clear.contactIds)
        json.set("contactIds", QStringList());
    return json;
}

OutboxOp CalendarRepositoryImpl::newRecord(OutboxOpKind kind, const QString& eventId,
                                           const QList<OutboxOp>& earlier) const
{
    OutboxOp op;
    op.opId = newId_();
    op.feature = QString::fromLatin1(kFeature);
    op.op = kind;
    op.entityId = eventId;
    op.attempts = 0;
    op.status = OutboxOpStatus::Pending;
    op.createdAt = clock_.now().toUtc();
    // The queue replays oldest first: a record must not overtake the event's earlier ones, also
    // when the clock was set back meanwhile.
    for (const OutboxOp& before : earlier) {
        if (!op.createdAt.isAfter(before.createdAt))
            op.createdAt = before.createdAt.toUtc().addMicroseconds(1);
    }
    return op;
}

// Found by the event id alone, over the whole queue, oldest first.
QCoro::Task<QList<OutboxOp>> CalendarRepositoryImpl::recordsOf(QString eventId)
{
    const QList<OutboxOp> all = co_await queue_.pending();
    QList<OutboxOp> mine;
    for (const OutboxOp& op : all)
        if (op.entityId == eventId)
            mine.append(op);
    co_return mine;
}

std::shared_ptr<CalendarEventsStream> CalendarRepositoryImpl::watchAll() { return local_.watchAll(); }

std::unique_ptr<CalendarEventsStream::Subscription>
CalendarRepositoryImpl::watchConflictCount(std::function<void(int)> listener)
{
    auto count = [](const QList<CalendarEventEntity>& events) {
        return int(std::count_if(events.begin(), events.end(),
                                 [](const CalendarEventEntity& e) { return e.conflictedWith.has_value(); }));
    };
    // A store still reading gives its count with its first list.
    if (const std::optional<QList<CalendarEventEntity>> events = local_.readyEvents())
        listener(count(*events));
    return local_.watchAll()->listen(
        [listener, count](const QList<CalendarEventEntity>& events) { listener(count(events)); });
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::create(CalendarEventEntity event)
{
    const Instant now = clock_.now().toUtc();
    CalendarEventEntity stored = event;
    if (stored.id.isEmpty())
        stored.id = newId_();
    stored.createdAt = now;
    stored.updatedAt = now;
    stored.localPending = true;
    local_.upsert(stored);

    OutboxOp op = newRecord(OutboxOpKind::Create, stored.id);
    op.payload = objectOf(toServerJson(stored));
    co_await replay_.enqueue(std::move(op));
    co_return stored;
}

QCoro::Task<CalendarEventEntity> CalendarRepositoryImpl::update(QString id, CalendarEventUpdate change)
{
    const std::optional<CalendarEventEntity> stored = local_.getById(id);
    if (!stored)
        throw CalendarEventMissing(id);

    CalendarEventEntity next = *stored;
    next.title = change.title;
    next.type = change.type;
    next.startAt = change.startAt;
    if (change.description || change.clear.description)
        next.description = change.description;
    if (change.endAt)
        next.endAt = change.endAt;
    if (change.reminderAt || change.clear.reminderAt)
        next.reminderAt = change.reminderAt;
    if (change.recurrence || change.clear.recurrence)
        next.recurrence = change.recurrence;
    if (change.contactIds)
        next.contactIds = *change.contactIds;
    else if (change.clear.contactIds)
        next.contactIds.clear();
    next.displayTime = change.displayTime;
    next.allDay = change.allDay;
    next.localPending = true;
    local_.upsert(next);

    const QJsonObject body = objectOf(changeBody(change));
    const QList<OutboxOp> records = co_await recordsOf(id);

    // A creation still waiting takes the change in; one on its way is about to be removed, so the
    // change follows it as a record of its own.
    const OutboxOp* creation = nullptr;
    for (const OutboxOp& op : records) {
        if (op.op == OutboxOpKind::Create) {
            creation = &op;
            break;
        }
    }
    if (creation && creation->status != OutboxOpStatus::Inflight) {
        OutboxOp merged = *creation;
        QJsonObject payload = merged.payload.value_or(QJsonObject());
        for (auto it = body.constBegin(); it != body.constEnd(); ++it)
            payload.insert(it.key(), it.value());
        merged.payload = payload;
        co_await queue_.remove(merged.opId);
        co_await replay_.enqueue(std::move(merged));
        co_return next;
    }

    for (const OutboxOp& op : records) {
        if (op.op == OutboxOpKind::Update)
            co_await queue_.remove(op.opId);
    }
    OutboxOp op = newRecord(OutboxOpKind::Update, id, records);
    op.payload = body;
    op.expectedUpdatedAt = stored->updatedAt;
    co_await replay_.enqueue(std::move(op));
    co_return next;
}

QCoro::Task<> CalendarRepositoryImpl::deleteEvent(QString id)
{
    const QList<OutboxOp> records = co_await recordsOf(id);
    bool neverSent = false;
    bool creationOnItsWay = false;
    for (const OutboxOp& op : records) {
        if (op.op != OutboxOpKind::Create)
            continue;
        neverSent = true;
        creationOnItsWay = creationOnItsWay || op.status == OutboxOpStatus::Inflight;
    }
    // A creation that is being sent reaches the server: the event must then be deleted there too.
    if (neverSent && !creationOnItsWay) {
        for (const OutboxOp& op : records)
            co_await queue_.remove(op.opId);
        local_.remove(id);
        co_return;
    }
    for (const OutboxOp& op : records) {
        if (op.op == OutboxOpKind::Update)
            co_await queue_.remove(op.opId);
    }
    local_.remove(id);
    OutboxOp op = newRecord(OutboxOpKind::Delete, id, records);
    co_await replay_.enqueue(std::move(op));
}

QCoro::Task<> CalendarRepositoryImpl::refresh()
{
    try {
        const Instant now = clock_.now().toUtc();
        const Instant from = now.addSeconds(-kWindowBackSeconds);
        const Instant to = now.addSeconds(kWindowAheadSeconds);
        const std::weak_ptr<bool> alive = alive_;
        // The events the server had confirmed when the list was asked for. Only those may go for
        // missing from it: an event whose creation reached the server while the list was on its way
        // is confirmed by the time the list lands, yet the list cannot hold it (a saved event
        // vanished from the page until the next refresh).
        co_await local_.preloadFinished();
        if (alive.expired())
            co_return;
        QSet<QString> settledBefore;
        for (const CalendarEventEntity& event : local_.getAll())
            if (!event.localPending)
                settledBefore.insert(event.id);
        const QList<QJsonObject> rows = co_await remote_.getEvents(from.toIsoString(), to.toIsoString());
        // Reading thousands of rows would hold the UI thread for longer than a frame: a worker
        // reads them, up to the first that does not read.
        struct Read {
            QList<CalendarEventEntity> events;
            QStringList ids;
            bool complete = true;
        };
        auto readRows = [rows] {
            Read read;
            read.events.reserve(rows.size());
            for (const QJsonObject& row : rows) {
                const QJsonValue id = row.value(QStringLiteral("id"));
                if (id.isString())
                    read.ids.append(id.toString());
            }
            for (const QJsonObject& row : rows) {
                try {
                    read.events.append(entityFromServerJson(row));
                } catch (const JsonDecodeError&) {
                    // The rows before it still land; nothing is pruned from a list that was not read whole.
                    read.complete = false;
                    break;
                }
            }
            return read;
        };
        const Read read = co_await runOffUiThread(std::move(readRows));
        if (alive.expired())
            co_return;

        // The store's own first read may still be on a worker: waited for here, not on the UI thread.
        co_await local_.preloadFinished();
        if (alive.expired())
            co_return;
        const QList<OutboxOp> records = co_await queue_.pending();
        if (alive.expired())
            co_return;
        QSet<QString> deleted;
        for (const OutboxOp& op : records) {
            if (op.feature == QLatin1String(kFeature) && op.op == OutboxOpKind::Delete)
                deleted.insert(op.entityId);
        }
        QSet<QString> listed;
        for (const QString& id : read.ids)
            if (!deleted.contains(id))
                listed.insert(id);

        // Nothing below waits: the store is read once and written once.
        const QList<CalendarEventEntity> snapshot = local_.getAll();
        QHash<QString, CalendarEventEntity> current;
        current.reserve(snapshot.size());
        for (const CalendarEventEntity& event : snapshot)
            current.insert(event.id, event);

        QList<CalendarEventEntity> upserts;
        QStringList removals;
        for (const CalendarEventEntity& event : read.events) {
            if (deleted.contains(event.id))
                continue;
            const auto it = current.find(event.id);
            if (it != current.end() && (it->localPending || *it == event))
                continue;
            // The list was asked for before the store last changed: a row older than the stored
            // event (an edit that reached the server meanwhile) does not take its place.
            if (it != current.end() && it->updatedAt.isAfter(event.updatedAt))
                continue;
            current.insert(event.id, event);
            upserts.append(event);
        }
        if (read.complete) {
            for (const CalendarEventEntity& event : snapshot) {
                if (event.localPending || event.startAt.isBefore(from) || event.startAt.isAfter(to))
                    continue;
                if (!listed.contains(event.id) && settledBefore.contains(event.id))
                    removals.append(event.id);
            }
        }
        local_.apply(upserts, removals);
    } catch (const std::exception&) {
        // A refresh that cannot finish leaves the store as it is; the next one tries again.
    }
}

QCoro::Task<> CalendarRepositoryImpl::resolveConflict(QString id, ConflictResolution resolution)
{
    const std::optional<CalendarEventEntity> stored = local_.getById(id);
    if (!stored || !stored->conflictedWith)
        co_return;
    const QJsonObject server = *stored->conflictedWith;

    const QList<OutboxOp> records = co_await recordsOf(id);
    std::optional<OutboxOp> record;
    for (const OutboxOp& op : records) {
        if (op.status == OutboxOpStatus::FailedConflict) {
            record = op;
            break;
        }
    }

    if (resolution == ConflictResolution::AcceptServer) {
        // Read first: a copy that does not convert changes nothing.
        const CalendarEventEntity accepted = entityFromServerJson(server);
        if (record)
            co_await queue_.remove(record->opId);
        local_.upsert(accepted);
        co_return;
    }

    if (record) {
        const QJsonValue stamp = server.value(QStringLiteral("updatedAt"));
        const std::optional<Instant> serverTime = stamp.isString() ? Instant::parse(stamp.toString()) : std::nullopt;
        if (!serverTime)
            throw JsonDecodeError(QStringLiteral("calendar conflict: the server's copy has no updatedAt"));
        co_await queue_.remove(record->opId);
        OutboxOp again = newRecord(OutboxOpKind::Update, id, records);
        again.payload = record->payload;
        again.expectedUpdatedAt = *serverTime;
        co_await replay_.enqueue(std::move(again));
    }
    // Read again: the store may have changed while the queue was.
    if (const std::optional<CalendarEventEntity> now = local_.getById(id))
        local_.upsert(now->copyWith({.conflictedWith = std::optional<QJsonObject>()}));
}

}  // namespace zorva
