#include "app/features/calendar/data/calendar_local_data_source.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"

#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {

// Earliest start first; equal starts by id, the order of the box's keys.
bool startsBefore(const CalendarEventEntity& a, const CalendarEventEntity& b)
{
    if (a.startAt.isBefore(b.startAt))
        return true;
    if (b.startAt.isBefore(a.startAt))
        return false;
    return a.id < b.id;
}

}  // namespace

CalendarLocalDataSource::CalendarLocalDataSource(BoxStore& boxes)
    : boxes_(boxes), follower_(std::make_unique<QObject>())
{
}

CalendarLocalDataSource::~CalendarLocalDataSource()
{
    if (watched_)
        QObject::disconnect(watch_);
}

bool CalendarLocalDataSource::holdsCurrentBox() const { return loaded_ && watched_ && watched_ == &box(); }

void CalendarLocalDataSource::ensureLoaded() const
{
    Box& current = box();
    if (watched_ != &current) {
        if (watched_)
            QObject::disconnect(watch_);
        watched_ = &current;
        // A change this source did not make leaves the copy stale.
        watch_ = QObject::connect(&current, &Box::changed, follower_.get(), [this] {
            if (!writing_) {
                loaded_ = false;
                sorted_.reset();
            }
        });
        loaded_ = false;
    }
    if (loaded_)
        return;
    QHash<QString, CalendarEventEntity> events;
    QHash<QString, Decoded> kept;
    const QList<QPair<QString, QJsonValue>> entries = current.entries();
    events.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        if (!value.isString())
            continue;
        try {
            const QString text = value.toString();
            const CalendarEventEntity& event = decoded(key, text);
            events.insert(key, event);
            kept.insert(key, Decoded{text, event});
        } catch (const JsonDecodeError&) {
            // Invisible until overwritten; nothing to report.
        }
    }
    // Only what the box still holds stays cached.
    decoded_ = std::move(kept);
    events_ = std::move(events);
    sorted_.reset();
    loaded_ = true;
}

template <typename Write> void CalendarLocalDataSource::ownWrite(Write write)
{
    writing_ = true;
    try {
        write();
    } catch (...) {
        writing_ = false;
        loaded_ = false;
        sorted_.reset();
        throw;
    }
    writing_ = false;
}

Box& CalendarLocalDataSource::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

const CalendarEventEntity& CalendarLocalDataSource::decoded(const QString& key, const QString& storedText) const
{
    auto it = decoded_.find(key);
    if (it != decoded_.end() && it->storedText == storedText)
        return it->event;
    CalendarEventEntity event = CalendarEventEntity::fromStoredText(storedText);
    it = decoded_.insert(key, Decoded{storedText, std::move(event)});
    return it->event;
}

QList<CalendarEventEntity> CalendarLocalDataSource::getAll() const
{
    ensureLoaded();
    if (!sorted_) {
        QList<CalendarEventEntity> out;
        out.reserve(events_.size());
        for (auto it = events_.cbegin(); it != events_.cend(); ++it)
            out.append(it.value());
        std::sort(out.begin(), out.end(), startsBefore);
        sorted_ = std::move(out);
    }
    // Shared, not copied, until someone changes it.
    return *sorted_;
}

std::optional<CalendarEventEntity> CalendarLocalDataSource::getById(const QString& id) const
{
    std::optional<QJsonValue> value;
    try {
        value = box().get(id);
    } catch (const BoxError&) {
        // A value that cannot be read back is an entry that does not decode.
        return std::nullopt;
    }
    if (!value || !value->isString())
        return std::nullopt;
    try {
        return CalendarEventEntity::fromStoredText(value->toString());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

void CalendarLocalDataSource::upsert(const CalendarEventEntity& event)
{
    const QString text = QString::fromUtf8(event.toStoredText());
    if (holdsCurrentBox()) {
        events_.insert(event.id, event);
        decoded_.insert(event.id, Decoded{text, event});
        sorted_.reset();
    }
    ownWrite([&] { box().putText(event.id, text); });
}

void CalendarLocalDataSource::remove(const QString& id)
{
    if (holdsCurrentBox() && events_.remove(id))
        sorted_.reset();
    ownWrite([&] { box().remove(id); });
}

void CalendarLocalDataSource::apply(const QList<CalendarEventEntity>& upserts, const QStringList& removals)
{
    if (upserts.isEmpty() && removals.isEmpty())
        return;
    QList<QPair<QString, QJsonValue>> puts;
    puts.reserve(upserts.size());
    for (const CalendarEventEntity& event : upserts)
        puts.append({event.id, QString::fromUtf8(event.toStoredText())});
    // Listeners read these back at once: they need not be parsed again.
    for (qsizetype i = 0; i < upserts.size(); ++i)
        decoded_.insert(upserts.at(i).id, Decoded{puts.at(i).second.toString(), upserts.at(i)});
    if (holdsCurrentBox()) {
        for (const CalendarEventEntity& event : upserts)
            events_.insert(event.id, event);
        for (const QString& id : removals)
            events_.remove(id);
        sorted_.reset();
    }
    ownWrite([&] { box().write(puts, removals); });
}

void CalendarLocalDataSource::clear()
{
    if (holdsCurrentBox()) {
        events_.clear();
        sorted_.reset();
    }
    decoded_.clear();
    ownWrite([&] { box().clear(); });
}

std::shared_ptr<CalendarEventsStream> CalendarLocalDataSource::watchAll() const
{
    Box* watched = &box();
    auto watch = [watched](std::function<void()> changed) -> std::function<void()> {
        const QPointer<Box> guard(watched);
        const QMetaObject::Connection connection = QObject::connect(watched, &Box::changed, watched, changed);
        return [guard, connection] {
            if (guard)
                QObject::disconnect(connection);
        };
    };
    return std::make_shared<CalendarEventsStream>([this] { return getAll(); }, std::move(watch));
}

}  // namespace zorva
