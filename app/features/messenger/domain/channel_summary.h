/*
 * A plain value for a channel row: read from JSON, compared field by field, and changed by making
 * a copy.
 */
#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// One row of the channel directory.
struct ChannelSummary {
    QString id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> avatarUrl;
    int subscribersCount = 0;
    bool isSubscribed = false;

    bool operator==(const ChannelSummary&) const = default;

    static ChannelSummary fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;

    // Both values change together, so the flag and the count in the copy come from the same call.
    ChannelSummary withSubscription(bool subscribed, int subscribers) const;
};

size_t qHash(const ChannelSummary& value, size_t seed = 0);

}  // namespace zorva
