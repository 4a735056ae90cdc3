/*
 * Extends the directory row with the user's role. Reading and writing both go through
 * ChannelSummary for the shared fields, so a changed key or default there applies here too, and
 * only the role is handled locally.
 */
#include "app/features/messenger/domain/channel_details.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"
#include "app/features/messenger/domain/channel_summary.h"

namespace zorva {

ChannelDetails ChannelDetails::fromJson(const QJsonObject& json)
{
    // The first six fields are the directory row's, with the same keys and defaults.
    const ChannelSummary summary = ChannelSummary::fromJson(json);
    const JsonReader r(json, QStringLiteral("ChannelDetails"));
    // Filled by position: name, description and avatarUrl have the same type, so swapping two
    // would still compile.
    return {summary.id,
            summary.name,
            summary.description,
            summary.avatarUrl,
            summary.subscribersCount,
            summary.isSubscribed,
            r.optionalString(QStringLiteral("myRole"))};
}

OrderedJson ChannelDetails::toJson() const
{
    // The temporary row is positional too; its keys come first and the role is added last.
    OrderedJson o = ChannelSummary{id, name, description, avatarUrl, subscribersCount, isSubscribed}.toJson();
    o.set(QStringLiteral("myRole"), myRole);
    return o;
}

QString ChannelDetails::toString() const
{
    return ValueText("ChannelDetails")
        .field("id", id)
        .field("name", name)
        .field("description", description)
        .field("avatarUrl", avatarUrl)
        .field("subscribersCount", subscribersCount)
        .field("isSubscribed", isSubscribed)
        .field("myRole", myRole)
        .text();
}

size_t qHash(const ChannelDetails& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
