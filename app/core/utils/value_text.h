#pragma once

#include "app/core/utils/instant.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorva {

// The debug text of a value type: "TypeName(field: value, field: value)", fields in
// declaration order; none prints as "null". For debug output only.
class ValueText {
public:
    explicit ValueText(const char* typeName);

    ValueText& field(const char* name, const QString& value);
    ValueText& field(const char* name, const char* value) { return field(name, QString::fromUtf8(value)); }
    ValueText& field(const char* name, bool value);
    ValueText& field(const char* name, std::int64_t value);
    ValueText& field(const char* name, int value) { return field(name, static_cast<std::int64_t>(value)); }
    ValueText& field(const char* name, const Instant& value);
    ValueText& field(const char* name, const QStringList& value);
    ValueText& field(const char* name, const QJsonObject& value);
    template <typename T> ValueText& field(const char* name, const std::optional<T>& value)
    {
        if (value)
            return field(name, *value);
        return raw(name, QStringLiteral("null"));
    }
    ValueText& raw(const char* name, const QString& text);

    QString text() const { return text_ + QLatin1Char(')'); }

private:
    QString text_;
    bool first_ = true;
};

// Hash of a value with a writer: equal values write the same text, so they hash alike.
template <typename T> size_t hashOfWritten(const T& value, size_t seed) { return qHash(value.toJson().toJson(), seed); }

}  // namespace zorva
