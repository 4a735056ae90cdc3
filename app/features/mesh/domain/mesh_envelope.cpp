/*
 * Converts an envelope to ordered JSON and back. Reading checks the required members' types, then
 * the time, and fills the result only after both pass, so a caller gets a whole envelope or a
 * MeshFormatError. Times are turned into UTC in both directions.
 */
#include "app/features/mesh/domain/mesh_envelope.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace zorva {

namespace {

// JSON has one number type; an integer is a number without a fraction that fits the field.
std::optional<int> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. 1.0 gives 1; 1.5 and 2147483648 give nothing.
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

}  // namespace

OrderedJson Envelope::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set("v", v).set("type", type).set("convId", convId).set("clientId", clientId).set("text", text);
    json.set("sentAt", sentAt.toUtc().toIsoString());
    // An empty object still counts as present and is written; only an unset optional leaves the
    // member out.
    if (extra)
        json.set("extra", *extra);
    return json;
}

Envelope Envelope::fromJson(const QJsonObject& json)
{
    const std::optional<int> version = integerOf(json.value(QStringLiteral("v")));
    const QJsonValue type = json.value(QStringLiteral("type"));
    const QJsonValue convId = json.value(QStringLiteral("convId"));
    const QJsonValue clientId = json.value(QStringLiteral("clientId"));
    const QJsonValue text = json.value(QStringLiteral("text"));
    const QJsonValue sentAt = json.value(QStringLiteral("sentAt"));
    // A missing member reads as Undefined and fails isString like a wrong type, so both cases
    // share one error. Empty strings pass.
    if (!version || !type.isString() || !convId.isString() || !clientId.isString() || !text.isString()
        || !sentAt.isString())
        throw MeshFormatError("Envelope: missing or wrong-typed field");
    const std::optional<Instant> when = Instant::parse(sentAt.toString());
    if (!when)
        throw MeshFormatError("Envelope: invalid sentAt timestamp");
    Envelope envelope;
    envelope.v = *version;
    envelope.type = type.toString();
    envelope.convId = convId.toString();
    envelope.clientId = clientId.toString();
    envelope.text = text.toString();
    envelope.sentAt = when->toUtc();
    const QJsonValue extra = json.value(QStringLiteral("extra"));
    if (extra.isObject())
        envelope.extra = extra.toObject();
    return envelope;
}

}  // namespace zorva
