/*
 * Reads typed values out of one JSON object and throws JsonDecodeError as soon as a value has the
 * wrong shape. The optional reads do the work: they treat null as missing, check the type and
 * convert. The required reads turn a missing result into an error, and the defaulted ones replace
 * it with a fallback. Integer, date and text-list reads add checks of their own. Failures inside a
 * reader meet in one place that builds the message from type name and key.
 */
#include "app/core/utils/json_reader.h"

#include <cmath>
#include <limits>

namespace zorva {

namespace {

// These words end up in error messages. "nothing" stands for a missing key, as opposed to "null"
// for one that is present.
const char* typeNameOf(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "boolean";
    case QJsonValue::Double: return "number";
    case QJsonValue::String: return "text";
    case QJsonValue::Array: return "list";
    case QJsonValue::Object: return "object";
    case QJsonValue::Undefined: return "nothing";
    }
    return "unknown";
}

}  // namespace

// toStdString gives UTF-8, which message() in the header turns back, so names outside ASCII
// survive the trip through what().
JsonDecodeError::JsonDecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}

// QJsonObject shares its data between copies, so keeping one here is cheap and the reader doesn't
// depend on the caller's object staying alive.
JsonReader::JsonReader(const QJsonObject& object, QString typeName) : object_(object), typeName_(std::move(typeName)) {}

JsonReader JsonReader::of(const QJsonValue& value, const QString& typeName)
{
    if (!value.isObject())
        throw JsonDecodeError(
            QStringLiteral("%1: expected an object, got %2").arg(typeName, QLatin1String(typeNameOf(value))));
    return JsonReader(value.toObject(), typeName);
}

bool JsonReader::has(const QString& key) const { return !present(key).isUndefined(); }

void JsonReader::fail(const QString& key, const QString& what) const
{
    // Gives messages such as "User.email: expected text, got null". All three parts go in with one
    // arg call, so a "%1" inside a key is not replaced in turn.
    throw JsonDecodeError(QStringLiteral("%1.%2: %3").arg(typeName_, key, what));
}

void JsonReader::wrongType(const QString& key, const char* expected, const QJsonValue& got) const
{
    fail(key, QStringLiteral("expected %1, got %2").arg(QLatin1String(expected), QLatin1String(typeNameOf(got))));
}

QJsonValue JsonReader::present(const QString& key) const
{
    // QJsonObject answers undefined for a missing key. Giving null the same answer leaves callers
    // a single case to test.
    const QJsonValue v = object_.value(key);
    if (v.isNull())
        return QJsonValue(QJsonValue::Undefined);
    return v;
}

// Each family below has one reader of the optional form; the required and defaulted forms are
// built on it.

QJsonValue JsonReader::typed(const QString& key, bool (QJsonValue::*isType)() const, const char* expected) const
{
    const QJsonValue v = present(key);
    // Undefined passes without a type check, since only the caller knows whether the value may be
    // missing.
    if (!v.isUndefined() && !(v.*isType)())
        wrongType(key, expected, v);
    return v;
}

std::optional<QString> JsonReader::optionalString(const QString& key) const
{
    // Read in place: a text taken out as a QJsonValue is first copied into a container of its own,
    // and texts are most of what the readers read (thousands of them in a large answer).
    const auto it = object_.constFind(key);
    if (it == object_.constEnd())
        return std::nullopt;
    const QJsonValueConstRef v = it.value();
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Null: return std::nullopt;
    // wrongType never returns, so this branch needs no result. The copy into a QJsonValue is made
    // only on this failing path.
    default: wrongType(key, "text", QJsonValue(v));
    }
}
// require gets an empty optional for both missing and null, then looks at the raw value again, so
// the message can still tell the two apart.
QString JsonReader::requiredString(const QString& key) const { return require(key, optionalString(key), "text"); }
QString JsonReader::string(const QString& key, const QString& fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<std::int64_t> JsonReader::optionalInt(const QString& key) const
{
    const QJsonValue v = typed(key, &QJsonValue::isDouble, "number");
    if (v.isUndefined())
        return std::nullopt;
    const double d = std::trunc(v.toDouble());
    // Must come before the cast at the end, because converting a double outside the 64-bit range
    // is undefined. The limits sit just inside that range, which ends near 9.22e18.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        fail(key, QStringLiteral("number out of range"));
    // QJsonValue keeps integers beyond 2^53 exactly; prefer that form when it is one.
    const qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
    // The smallest 64-bit value marks "not a whole number". So 12.9 falls through to the truncated
    // 12, while 9007199254740993 is returned exactly; as a double it would turn into
    // 9007199254740992.
    if (exact != std::numeric_limits<qint64>::min() && static_cast<double>(exact) == v.toDouble())
        return exact;
    return static_cast<std::int64_t>(d);
}
std::int64_t JsonReader::requiredInt(const QString& key) const { return require(key, optionalInt(key), "number"); }
std::optional<std::int64_t> JsonReader::optionalWholeInt(const QString& key) const
{
    const std::optional<std::int64_t> value = optionalInt(key);
    // optionalInt has already cut the fraction off, so the raw number is read again: 1.5 truncates
    // to 1, differs and fails, while 2.0 passes. A value here means the key holds a number, so the
    // second read is sound.
    if (value && std::trunc(object_.value(key).toDouble()) != object_.value(key).toDouble())
        fail(key, QStringLiteral("number with a fraction"));
    return value;
}
std::int64_t JsonReader::integer(const QString& key, std::int64_t fallback) const
{
    return optionalInt(key).value_or(fallback);
}

std::optional<double> JsonReader::optionalDouble(const QString& key) const
{
    const QJsonValue v = typed(key, &QJsonValue::isDouble, "number");
    return v.isUndefined() ? std::nullopt : std::optional<double>(v.toDouble());
}
double JsonReader::requiredDouble(const QString& key) const { return require(key, optionalDouble(key), "number"); }
double JsonReader::number(const QString& key, double fallback) const { return optionalDouble(key).value_or(fallback); }

std::optional<bool> JsonReader::optionalBool(const QString& key) const
{
    const QJsonValue v = typed(key, &QJsonValue::isBool, "boolean");
    return v.isUndefined() ? std::nullopt : std::optional<bool>(v.toBool());
}
bool JsonReader::requiredBool(const QString& key) const { return require(key, optionalBool(key), "boolean"); }
bool JsonReader::boolean(const QString& key, bool fallback) const { return optionalBool(key).value_or(fallback); }

std::optional<QJsonObject> JsonReader::optionalObject(const QString& key) const
{
    const QJsonValue v = typed(key, &QJsonValue::isObject, "object");
    return v.isUndefined() ? std::nullopt : std::optional<QJsonObject>(v.toObject());
}
QJsonObject JsonReader::requiredObject(const QString& key) const { return require(key, optionalObject(key), "object"); }
// The result doesn't tell a missing key from an empty object; optionalObject does. The same goes
// for array and stringList.
QJsonObject JsonReader::object(const QString& key) const { return optionalObject(key).value_or(QJsonObject()); }

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) const
{
    const QJsonValue v = typed(key, &QJsonValue::isArray, "list");
    return v.isUndefined() ? std::nullopt : std::optional<QJsonArray>(v.toArray());
}
QJsonArray JsonReader::requiredArray(const QString& key) const { return require(key, optionalArray(key), "list"); }
QJsonArray JsonReader::array(const QString& key) const { return optionalArray(key).value_or(QJsonArray()); }

std::optional<Instant> JsonReader::optionalInstant(const QString& key) const
{
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    // A text that is present but doesn't parse is an error, an empty one included; only a missing
    // or null key gives nothing.
    auto parsed = Instant::parse(*text);
    if (!parsed)
        fail(key, QStringLiteral("not an ISO-8601 date"));
    return parsed;
}
// The expected type is "text" because a date arrives as a JSON string.
Instant JsonReader::requiredInstant(const QString& key) const { return require(key, optionalInstant(key), "text"); }

std::optional<QStringList> JsonReader::optionalStringList(const QString& key) const
{
    const auto arr = optionalArray(key);
    if (!arr)
        return std::nullopt;
    QStringList out;
    out.reserve(arr->size());
    qsizetype i = 0;
    for (auto it = arr->constBegin(); it != arr->constEnd(); ++it, ++i) {
        const QJsonValueConstRef v = *it;
        // One bad element fails the whole list, and null counts as bad here. The index goes into
        // the key, so the message reads like "User.tags[2]: expected text, got null".
        if (!v.isString())
            wrongType(QStringLiteral("%1[%2]").arg(key).arg(i), "text", QJsonValue(v));
        out.append(v.toString());
    }
    return out;
}
QStringList JsonReader::requiredStringList(const QString& key) const
{
    // Only a missing or null list fails; an empty one satisfies the requirement.
    return require(key, optionalStringList(key), "list");
}
QStringList JsonReader::stringList(const QString& key) const { return optionalStringList(key).value_or(QStringList()); }

// For elements that have no key of their own: `context` takes the place of the type and key in the
// message. When this throws inside one of the reader's list reads, readList catches it and puts
// the list's key and index in front.
QString jsonString(const QJsonValue& value, const QString& context)
{
    if (!value.isString())
        throw JsonDecodeError(
            QStringLiteral("%1: expected text, got %2").arg(context, QLatin1String(typeNameOf(value))));
    return value.toString();
}

QJsonObject jsonObject(const QJsonValue& value, const QString& context)
{
    if (!value.isObject())
        throw JsonDecodeError(
            QStringLiteral("%1: expected an object, got %2").arg(context, QLatin1String(typeNameOf(value))));
    return value.toObject();
}

}  // namespace zorva
