/*
 * Holds JSON values in one variant and renders them as compact text or as a QJsonValue.
 * Constructors convert nested input recursively, set and append first turn a value of another kind
 * into an empty object or array, and write walks the tree, passing a single buffer down for nested
 * values to extend. Members live in a vector, which is why the text follows insertion order.
 */
#include "app/core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <limits>

namespace zorva {

namespace {

// Works byte by byte on the UTF-8 form. The bytes of a multi-byte character are 0x80 or above, so
// none can be taken for a character to escape, and they are copied as they are.
void writeString(QByteArray& out, const QString& s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test
        // below without this cast.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

}  // namespace

OrderedJson::OrderedJson(const Instant& i)
{
    if (i.isValid())
        value_ = i.toIsoString();
}

OrderedJson::OrderedJson(const QStringList& list)
{
    Elements elements;
    for (const QString& s : list)
        elements.emplace_back(s);
    value_ = std::move(elements);
}

OrderedJson::OrderedJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: value_ = v.toBool(); break;
    case QJsonValue::Double: {
        // toInteger returns its default for a number that is not a whole qint64, so the minimum
        // serves as the "not an integer" mark. 3.0 is stored as the integer 3 and 2.5 as a double.
        // A whole number beyond 2^53 keeps all its digits this way, and a genuine minimum merely
        // takes the double branch.
        const qint64 exact = v.toInteger(std::numeric_limits<qint64>::min());
        if (exact != std::numeric_limits<qint64>::min() && static_cast<double>(exact) == v.toDouble())
            value_ = static_cast<std::int64_t>(exact);
        else
            value_ = v.toDouble();
        break;
    }
    case QJsonValue::String: value_ = v.toString(); break;
    case QJsonValue::Array: {
        Elements elements;
        for (const QJsonValue& e : v.toArray())
            elements.emplace_back(e);
        value_ = std::move(elements);
        break;
    }
    case QJsonValue::Object: {
        Members members;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            members.emplace_back(it.key(), OrderedJson(it.value()));
        value_ = std::move(members);
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
}

OrderedJson& OrderedJson::set(const QString& key, OrderedJson value)
{
    // A value of another kind, null included, is dropped and replaced by an empty object, so set
    // works on a default-constructed value.
    if (!isObject())
        value_ = Members{};
    auto& members = std::get<Members>(value_);
    // The linear search keeps keys unique and in place: setting a, b and then a again leaves a
    // first, with the new value. The cost of building an object grows with the square of its key
    // count.
    for (auto& [k, v] : members) {
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    }
    members.emplace_back(key, std::move(value));
    return *this;
}

OrderedJson& OrderedJson::append(OrderedJson value)
{
    if (!isArray())
        value_ = Elements{};
    std::get<Elements>(value_).push_back(std::move(value));
    return *this;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

void OrderedJson::write(QByteArray& out) const
{
    // The branches must be `if constexpr`, because the visitor is compiled for each alternative
    // and, for example, `v ? ...` would not compile for a vector.
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.append("null");
            } else if constexpr (std::is_same_v<T, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.append(QByteArray::number(static_cast<qlonglong>(v)));
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no NaN or infinity, so both become null. Whole values below 2^53 in
                // magnitude are written as integers, 5.0 as 5 and -0.0 as 0; the rest take the
                // shortest digits that read back as the same double.
                if (!std::isfinite(v))
                    out.append("null");
                else if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
                    out.append(QByteArray::number(static_cast<qlonglong>(v)));
                else
                    out.append(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
            } else if constexpr (std::is_same_v<T, QString>) {
                writeString(out, v);
            } else if constexpr (std::is_same_v<T, Elements>) {
                out.append('[');
                bool first = true;
                for (const auto& e : v) {
                    if (!first)
                        out.append(',');
                    first = false;
                    e.write(out);
                }
                out.append(']');
            } else if constexpr (std::is_same_v<T, Members>) {
                out.append('{');
                bool first = true;
                for (const auto& [k, e] : v) {
                    if (!first)
                        out.append(',');
                    first = false;
                    writeString(out, k);
                    out.append(':');
                    e.write(out);
                }
                out.append('}');
            }
        },
        value_);
}

QJsonValue OrderedJson::toJsonValue() const
{
    // The explicit return type is needed because the branches return QJsonValue, QJsonArray and
    // QJsonObject.
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, QString>) {
                return QJsonValue(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // std::int64_t may be `long` while qint64 is `long long`; without the cast the
                // QJsonValue overloads would then be ambiguous.
                return QJsonValue(static_cast<qint64>(v));
            } else if constexpr (std::is_same_v<T, Elements>) {
                QJsonArray a;
                for (const auto& e : v)
                    a.append(e.toJsonValue());
                return a;
            } else {
                QJsonObject o;
                for (const auto& [k, e] : v)
                    o.insert(k, e.toJsonValue());
                return o;
            }
        },
        value_);
}

}  // namespace zorva
