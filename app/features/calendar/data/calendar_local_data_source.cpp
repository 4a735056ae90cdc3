#include "app/features/calendar/data/calendar_local_data_source.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"

#include <QPointer>

#include <algorithm>

namespace zorva {

CalendarLocalDataSource::CalendarLocalDataSource(BoxStore& boxes) : boxes_(boxes) {}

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
    QList<CalendarEventEntity> out;
    QHash<QString, Decoded> kept;
    const QList<QPair<QString, QJsonValue>> entries = box().entries();
    out.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        if (!value.isString())
            continue;
        try {
            const QString text = value.toString();
            out.append(decoded(key, text));
            kept.insert(key, Decoded{text, out.constLast()});
        } catch (const JsonDecodeError&) {
            // Invisible until overwritten; nothing to report.
        }
    }
    // Only what the box still holds stays cached.
    decoded_ = std::move(kept);
    std::stable_sort(out.begin(), out.end(), [](const CalendarEventEntity& a, const CalendarEventEntity& b) {
        return a.startAt.isBefore(b.startAt);
    });
    return out;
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
    box().putText(event.id, QString::fromUtf8(event.toStoredText()));
}

void CalendarLocalDataSource::remove(const QString& id) { box().remove(id); }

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
    box().write(puts, removals);
}

void CalendarLocalDataSource::clear()
{
    box().clear();
    decoded_.clear();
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
