/*
 * Reshapes server JSON before the assistant's tools hand it on. One function cuts conversations
 * down to seven fields in a fixed order; the other rewrites the start and end of events as local
 * wall-clock time. They treat bad input differently: a conversation that is not an object throws,
 * while event data that cannot be read passes through unchanged. A per-call cache of UTC offsets
 * keeps long event lists cheap.
 */
#include "app/features/assistant/domain/assistant_tool_shapes.h"

#include "app/core/utils/instant.h"
#include "app/core/utils/json_reader.h"

#include <QDateTime>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace zorva {

OrderedJson conversationsForTool(const QJsonArray& conversations)
{
    static const QString kId = QStringLiteral("id"), kName = QStringLiteral("otherUserName"),
                         kUser = QStringLiteral("otherUserId"), kType = QStringLiteral("type"),
                         kUnread = QStringLiteral("unreadCount"), kContent = QStringLiteral("lastMessageContent"),
                         kSender = QStringLiteral("lastMessageSenderName");
    OrderedJson list = OrderedJson::array();
    for (const QJsonValue& element : conversations) {
        if (!element.isObject())
            throw JsonDecodeError(QStringLiteral("conversations: an element is not an object"));
        const QJsonObject c = element.toObject();
        // A missing or null count becomes 0, so the row carries a value; anything else is copied
        // as it came.
        const QJsonValue unread = c.value(kUnread);
        OrderedJson row = OrderedJson::object();
        row.set(kId, c.value(kId))
            .set(kName, c.value(kName))
            .set(kUser, c.value(kUser))
            .set(kType, c.value(kType))
            .set(kUnread, unread.isUndefined() || unread.isNull() ? QJsonValue(0) : unread)
            .set(kContent, c.value(kContent))
            .set(kSender, c.value(kSender));
        list.append(std::move(row));
    }
    return list;
}

namespace {

constexpr std::int64_t kUsPerSecond = 1000000;
constexpr std::int64_t kUsPerDay = 86400 * kUsPerSecond;

// The local offset from UTC at a moment, asked of the system once per day of moments: a day whose
// first and last microsecond share an offset has it throughout (no zone changes twice in a day);
// only a day with a change asks for each moment. Asking the system is what costs.
class LocalOffsets {
public:
    int at(std::int64_t utcUs)
    {
        // Rounds down, also before 1970. At -1 µs this gives day -1, where plain division would
        // give 0 and file the moment under the wrong day.
        const std::int64_t day = utcUs >= 0 ? utcUs / kUsPerDay : -((-utcUs + kUsPerDay - 1) / kUsPerDay);
        auto it = days_.find(day);
        if (it == days_.end()) {
            const int first = ask(day * kUsPerDay);
            const int last = ask((day + 1) * kUsPerDay - 1);
            // An empty optional marks a day with an offset change. With 3600 s at its start and
            // 7200 s at its end, neither is right for the whole day, so at() asks again for each
            // moment.
            it = days_.emplace(day, first == last ? std::optional<int>(first) : std::nullopt).first;
        }
        return it->second ? *it->second : ask(utcUs);
    }

private:
    static int ask(std::int64_t utcUs)
    {
        // Rounds down to the millisecond for the same reason, so -1 µs becomes -1 ms and not 0.
        const std::int64_t ms = utcUs >= 0 ? utcUs / 1000 : -((-utcUs + 999) / 1000);
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
    }

    std::unordered_map<std::int64_t, std::optional<int>> days_;
};

}  // namespace

QJsonValue eventsInLocalTime(const QJsonValue& events)
{
    if (!events.isArray())
        return events;
    static const QString kKeys[] = {QStringLiteral("startAt"), QStringLiteral("endAt")};
    LocalOffsets offsets;
    QJsonArray rows = events.toArray();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!(*it).isObject())
            continue;
        // A copy, so changes reach the result only through the write-back at the end of the loop.
        QJsonObject row = (*it).toObject();
        bool changed = false;
        for (const QString& key : kKeys) {
            const QJsonValue value = row.value(key);
            if (!value.isString())
                continue;
            const auto at = Instant::parse(value.toString());
            if (!at)
                continue;
            // With an offset of 10800 s, 10:00 UTC is written as 13:00. A time that is not in UTC
            // is only rewritten in Instant's own format, without a shift.
            if (at->isUtc()) {
                // The wall-clock time written as if it were UTC, without the zone designator.
                const std::int64_t wall = at->microsecondsSinceEpoch()
                    + std::int64_t(offsets.at(at->microsecondsSinceEpoch())) * kUsPerSecond;
                QString text = Instant::fromMicrosecondsSinceEpoch(wall, true).toIsoString();
                text.chop(1);
                row.insert(key, text);
            } else {
                row.insert(key, at->toIsoString());
            }
            changed = true;
        }
        if (changed)
            *it = row;
    }
    return rows;
}

}  // namespace zorva
