#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// One channel as the signed-in user sees it: the directory row's fields and the user's role
// ("OWNER", "ADMIN", "SUBSCRIBER"; any other text is kept as it arrived).
struct ChannelDetails {
    QString id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> avatarUrl;
    int subscribersCount = 0;
    bool isSubscribed = false;
    std::optional<QString> myRole;

    bool operator==(const ChannelDetails&) const = default;

    static ChannelDetails fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

size_t qHash(const ChannelDetails& value, size_t seed = 0);

}  // namespace zorva
