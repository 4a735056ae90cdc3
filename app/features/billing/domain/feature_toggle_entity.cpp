/*
 * Reads one feature switch from JSON, writes it back under the same two keys and prints it; the
 * key is kept as received and not checked against a list of known features.
 */
#include "app/features/billing/domain/feature_toggle_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

FeatureToggleEntity FeatureToggleEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("FeatureToggleEntity"));
    FeatureToggleEntity toggle;
    toggle.featureKey = r.requiredString(QStringLiteral("featureKey"));
    // A missing switch fails the decoding instead of passing for the member's default, false.
    toggle.enabled = r.requiredBool(QStringLiteral("enabled"));
    return toggle;
}

OrderedJson FeatureToggleEntity::toJson() const
{
    return OrderedJson::object().set(QStringLiteral("featureKey"), featureKey).set(QStringLiteral("enabled"), enabled);
}

QString FeatureToggleEntity::toString() const
{
    return ValueText("FeatureToggleEntity").field("featureKey", featureKey).field("enabled", enabled).text();
}

size_t qHash(const FeatureToggleEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
