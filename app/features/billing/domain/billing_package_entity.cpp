/*
 * Turns one top-up package from JSON into a value and back, and into readable text. Decoding reads
 * the three scalar fields first and then walks the two language-keyed objects, stopping at the
 * first bad value with an exception, so no half-filled package is returned. Both maps are QMaps,
 * so writing and printing visit languages in key order, whatever order they were inserted in.
 */
#include "app/features/billing/domain/billing_package_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

namespace zorva {

BillingPackageEntity BillingPackageEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("BillingPackageEntity"));
    BillingPackageEntity package;
    package.id = r.requiredString(QStringLiteral("id"));
    package.amountPlanck = r.requiredString(QStringLiteral("amountPlanck"));
    package.priceEurCents = r.requiredInt(QStringLiteral("priceEurCents"));
    const QJsonObject label = r.requiredObject(QStringLiteral("label"));
    // Any language code is accepted as it comes, and an empty object leaves the map empty. The
    // code is added to the error context, so a bad German label is reported under
    // "BillingPackageEntity.label.de".
    for (auto it = label.begin(); it != label.end(); ++it)
        package.label.insert(it.key(),
                             jsonString(it.value(), QStringLiteral("BillingPackageEntity.label.") + it.key()));
    const QJsonObject highlights = r.requiredObject(QStringLiteral("highlights"));
    for (auto it = highlights.begin(); it != highlights.end(); ++it) {
        const QString context = QStringLiteral("BillingPackageEntity.highlights.") + it.key();
        // QJsonValue::toArray() gives an empty array for a value that isn't one, so without this
        // check a plain text would silently decode as no highlights.
        if (!it.value().isArray())
            throw JsonDecodeError(context + QStringLiteral(": expected a list"));
        // An empty list is valid and keeps its language key with no lines.
        QStringList lines;
        for (const QJsonValue& line : it.value().toArray())
            lines << jsonString(line, context);
        package.highlights.insert(it.key(), lines);
    }
    return package;
}

OrderedJson BillingPackageEntity::toJson() const
{
    OrderedJson labelJson = OrderedJson::object();
    for (auto it = label.begin(); it != label.end(); ++it)
        labelJson.set(it.key(), it.value());
    OrderedJson highlightsJson = OrderedJson::object();
    for (auto it = highlights.begin(); it != highlights.end(); ++it)
        highlightsJson.set(it.key(), it.value());
    return OrderedJson::object()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("amountPlanck"), amountPlanck)
        .set(QStringLiteral("priceEurCents"), priceEurCents)
        .set(QStringLiteral("label"), std::move(labelJson))
        .set(QStringLiteral("highlights"), std::move(highlightsJson));
}

namespace {

// Builds "{key: value, ...}" in key order, "{}" for an empty map. Labels {de: Klein, en: Small}
// print as "{de: Klein, en: Small}". Callers name V explicitly, since it can't be deduced from a
// lambda through std::function.
template <typename V> QString mapText(const QMap<QString, V>& map, const std::function<QString(const V&)>& valueText)
{
    QStringList entries;
    for (auto it = map.begin(); it != map.end(); ++it)
        entries << it.key() + QStringLiteral(": ") + valueText(it.value());
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

QString BillingPackageEntity::toString() const
{
    return ValueText("BillingPackageEntity")
        .field("id", id)
        .field("amountPlanck", amountPlanck)
        .field("priceEurCents", priceEurCents)
        .raw("label", mapText<QString>(label, [](const QString& text) { return text; }))
        .raw("highlights",
             mapText<QStringList>(highlights,
                                  [](const QStringList& lines) {
                                      return QLatin1Char('[') + lines.join(QStringLiteral(", ")) + QLatin1Char(']');
                                  }))
        .text();
}

// operator== compares all five fields, so packages equal in all of them must hash alike.
size_t qHash(const BillingPackageEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
