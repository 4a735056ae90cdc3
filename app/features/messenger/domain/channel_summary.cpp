/*
 * Converts a directory row between JSON and a value, and prints and hashes it. Only the id must be
 * present when reading; the other fields fall back to unset, zero or false. ChannelDetails builds
 * on the reader and writer here, so their keys serve both types.
 */
#include "app/features/messenger/domain/channel_summary.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

ChannelSummary ChannelSummary::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ChannelSummary"));
    ChannelSummary c;
    c.id = r.requiredString(QStringLiteral("id"));
    c.name = r.optionalString(QStringLiteral("name"));
    c.description = r.optionalString(QStringLiteral("description"));
    c.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    // A missing count becomes 0. The cast narrows to the field's int, so the count must fit in it.
    c.subscribersCount = static_cast<int>(r.integer(QStringLiteral("subscribersCount")));
    c.isSubscribed = r.boolean(QStringLiteral("isSubscribed"));
    return c;
}

OrderedJson ChannelSummary::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("avatarUrl"), avatarUrl)
        .set(QStringLiteral("subscribersCount"), subscribersCount)
        .set(QStringLiteral("isSubscribed"), isSubscribed);
    return o;
}

QString ChannelSummary::toString() const
{
    return ValueText("ChannelSummary")
        .field("id", id)
        .field("name", name)
        .field("description", description)
        .field("avatarUrl", avatarUrl)
        .field("subscribersCount", subscribersCount)
        .field("isSubscribed", isSubscribed)
        .text();
}

// Leaves this row untouched and stores the count exactly as given: subscribing to a channel with
// 10 subscribers needs 11 passed in, as nothing is added here.
ChannelSummary ChannelSummary::withSubscription(bool subscribed, int subscribers) const
{
    ChannelSummary copy = *this;
    copy.isSubscribed = subscribed;
    copy.subscribersCount = subscribers;
    return copy;
}

size_t qHash(const ChannelSummary& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
