/*
 * Builds a one-line debug text piece by piece, starting from the type name and an opening bracket.
 * The typed overloads turn their value into text and pass it to raw(), the one place that adds
 * names and separators. The closing bracket is added when the text is read, so more fields can
 * follow a read.
 */
#include "app/core/utils/value_text.h"

#include <QJsonDocument>

namespace zorva {

ValueText::ValueText(const char* typeName) : text_(QString::fromUtf8(typeName) + QLatin1Char('(')) {}

ValueText& ValueText::raw(const char* name, const QString& text)
{
    if (!first_)
        text_ += QStringLiteral(", ");
    first_ = false;
    text_ += QString::fromUtf8(name) + QStringLiteral(": ") + text;
    return *this;
}

// The text goes in without quotes or escaping, so a value containing ", " can look like two
// fields.
ValueText& ValueText::field(const char* name, const QString& value) { return raw(name, value); }

ValueText& ValueText::field(const char* name, bool value)
{
    return raw(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

ValueText& ValueText::field(const char* name, std::int64_t value) { return raw(name, QString::number(value)); }

ValueText& ValueText::field(const char* name, const Instant& value) { return raw(name, value.toIsoString()); }

ValueText& ValueText::field(const char* name, const QStringList& value)
{
    // An empty list gives "[]", and the items "a" and "b" give "[a, b]".
    return raw(name, QLatin1Char('[') + value.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

ValueText& ValueText::field(const char* name, const QJsonObject& value)
{
    return raw(name, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

}  // namespace zorva
