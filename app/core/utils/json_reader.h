#pragma once

#include "app/core/utils/instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zorva {

// A JSON value that does not have the shape a reader expects: a required key missing, null or of
// another type, a value outside an enumeration, a date that does not parse, a list element of the
// wrong shape. The message names the type and the key, never the value (it may be private).
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// One enumeration's wire texts (upper-case strings on the wire).
template <typename E> using EnumNames = std::initializer_list<std::pair<E, const char*>>;

template <typename E> QString enumName(E value, EnumNames<E> names)
{
    for (const auto& [v, name] : names)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

// Strict reader over one decoded JSON object, the one way value types read server answers and
// stored records.
//
// - `requiredX(key)`: the key must be present, not null, and of the type; otherwise JsonDecodeError.
// - `optionalX(key)`: missing or null gives nothing; a present value of another type fails.
// - `x(key, fallback)`: missing or null gives the fallback; a present value of another type fails.
// Integers accept any JSON number and keep its integer part (12.9 gives 12, -1.5 gives -1); the
// whole-number reads refuse a number with a fraction instead.
// Enumerations are read by their wire name; a name outside the set fails.
class JsonReader {
public:
    JsonReader(const QJsonObject& object, QString typeName);

    // For a whole document: fails unless `value` is an object.
    static JsonReader of(const QJsonValue& value, const QString& typeName);

    const QJsonObject& object() const { return object_; }
    bool has(const QString& key) const;  // present and not null

    QString requiredString(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    QString string(const QString& key, const QString& fallback = {}) const;

    std::int64_t requiredInt(const QString& key) const;
    std::optional<std::int64_t> optionalInt(const QString& key) const;
    std::int64_t integer(const QString& key, std::int64_t fallback = 0) const;
    // As optionalInt, and a number with a fraction (1.5) fails as well.
    std::optional<std::int64_t> optionalWholeInt(const QString& key) const;

    double requiredDouble(const QString& key) const;
    std::optional<double> optionalDouble(const QString& key) const;
    double number(const QString& key, double fallback = 0) const;

    bool requiredBool(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    bool boolean(const QString& key, bool fallback = false) const;

    QJsonObject requiredObject(const QString& key) const;
    std::optional<QJsonObject> optionalObject(const QString& key) const;
    QJsonObject object(const QString& key) const;  // missing or null gives an empty object

    QJsonArray requiredArray(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;
    QJsonArray array(const QString& key) const;  // missing or null gives an empty array

    Instant requiredInstant(const QString& key) const;
    std::optional<Instant> optionalInstant(const QString& key) const;

    QStringList requiredStringList(const QString& key) const;
    std::optional<QStringList> optionalStringList(const QString& key) const;
    QStringList stringList(const QString& key) const;  // missing or null gives an empty list

    template <typename E> E requiredEnum(const QString& key, EnumNames<E> names) const
    {
        return toEnum(key, requiredString(key), names);
    }
    template <typename E> std::optional<E> optionalEnum(const QString& key, EnumNames<E> names) const
    {
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        return toEnum(key, *text, names);
    }
    template <typename E> E enumeration(const QString& key, EnumNames<E> names, E fallback) const
    {
        return optionalEnum(key, names).value_or(fallback);
    }

    // A list whose elements each go through `read`; one bad element fails the whole reader.
    template <typename T>
    std::vector<T> requiredList(const QString& key, const std::function<T(const QJsonValue&)>& read) const
    {
        return readList<T>(key, requiredArray(key), read);
    }
    template <typename T>
    std::optional<std::vector<T>> optionalList(const QString& key,
                                               const std::function<T(const QJsonValue&)>& read) const
    {
        const auto arr = optionalArray(key);
        if (!arr)
            return std::nullopt;
        return readList<T>(key, *arr, read);
    }
    template <typename T> std::vector<T> list(const QString& key, const std::function<T(const QJsonValue&)>& read) const
    {
        return readList<T>(key, array(key), read);
    }

    // Fails with a message naming this type and `key`.
    [[noreturn]] void fail(const QString& key, const QString& what) const;

private:
    template <typename E> E toEnum(const QString& key, const QString& text, EnumNames<E> names) const
    {
        for (const auto& [v, name] : names)
            if (text == QLatin1String(name))
                return v;
        fail(key, QStringLiteral("value outside the enumeration"));
    }

    template <typename T>
    std::vector<T> readList(const QString& key, const QJsonArray& arr,
                            const std::function<T(const QJsonValue&)>& read) const
    {
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(arr.size()));
        for (qsizetype i = 0; i < arr.size(); ++i) {
            try {
                out.push_back(read(arr.at(i)));
            } catch (const JsonDecodeError& e) {
                fail(QStringLiteral("%1[%2]").arg(key).arg(i), e.message());
            }
        }
        return out;
    }

    QJsonValue present(const QString& key) const;  // undefined when missing or null
    // The present value, undefined when missing or null; fails when present with another type.
    QJsonValue typed(const QString& key, bool (QJsonValue::*isType)() const, const char* expected) const;
    template <typename T> T require(const QString& key, std::optional<T> value, const char* expected) const
    {
        if (value)
            return std::move(*value);
        wrongType(key, expected, object_.value(key));
    }
    [[noreturn]] void wrongType(const QString& key, const char* expected, const QJsonValue& got) const;

    QJsonObject object_;
    QString typeName_;
};

// Helpers for list elements.
QString jsonString(const QJsonValue& value, const QString& context);
QJsonObject jsonObject(const QJsonValue& value, const QString& context);

}  // namespace zorva
