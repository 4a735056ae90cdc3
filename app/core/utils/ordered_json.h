#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zorva {

// A JSON value that keeps object keys in the order they were added. QJsonObject sorts its keys;
// formats whose key order is fixed (stored records, writers that must match a peer byte for byte)
// are written with this type instead.
//
//   OrderedJson o = OrderedJson::object();
//   o.set("id", id).set("sentAt", instant).set("fileSize", std::nullopt);
//   QByteArray bytes = o.toJson();
class OrderedJson {
public:
    using Members = std::vector<std::pair<QString, OrderedJson>>;
    using Elements = std::vector<OrderedJson>;

    OrderedJson() = default;  // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(std::nullopt_t) {}
    OrderedJson(bool b) : value_(b) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) OrderedJson(I i) : value_(static_cast<std::int64_t>(i)) {}
    OrderedJson(double d) : value_(d) {}
    OrderedJson(const QString& s) : value_(s) {}
    OrderedJson(const char* s) : value_(QString::fromUtf8(s)) {}
    OrderedJson(const Instant& i);     // ISO-8601 text, or null when invalid
    OrderedJson(const QJsonValue& v);  // nested QJsonObject members keep Qt's (sorted) order
    OrderedJson(const QJsonObject& o) : OrderedJson(QJsonValue(o)) {}
    OrderedJson(const QJsonArray& a) : OrderedJson(QJsonValue(a)) {}
    OrderedJson(const QStringList& list);
    template <typename T> OrderedJson(const std::optional<T>& v)
    {
        if (v)
            *this = OrderedJson(*v);
    }

    static OrderedJson object()
    {
        OrderedJson j;
        j.value_ = Members{};
        return j;
    }
    static OrderedJson array()
    {
        OrderedJson j;
        j.value_ = Elements{};
        return j;
    }

    // Object: appends `key` (or replaces its value in place when it is already there).
    OrderedJson& set(const QString& key, OrderedJson value);
    // Array: appends one element.
    OrderedJson& append(OrderedJson value);

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isObject() const { return std::holds_alternative<Members>(value_); }
    bool isArray() const { return std::holds_alternative<Elements>(value_); }
    const Members* members() const { return std::get_if<Members>(&value_); }

    // Compact JSON text (UTF-8), the same escaping QJsonDocument uses.
    QByteArray toJson() const;
    // The same value as a QJsonValue (objects then lose their key order).
    QJsonValue toJsonValue() const;

private:
    void write(QByteArray& out) const;

    std::variant<std::monostate, bool, std::int64_t, double, QString, Elements, Members> value_;
};

}  // namespace zorva
