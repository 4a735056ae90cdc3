#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonValue>
#include <QString>

namespace zorva {

// One AI feature's switch.
struct FeatureToggleEntity {
    QString featureKey;
    bool enabled = false;

    // Strict: "featureKey" text and "enabled" boolean, both required. Fails with JsonDecodeError.
    static FeatureToggleEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;

    bool operator==(const FeatureToggleEntity&) const = default;
};

size_t qHash(const FeatureToggleEntity& value, size_t seed = 0);

}  // namespace zorva
