/*
 * Turns the model's argument text into typed values. The text is read twice: Qt's parser builds
 * the object, then RealNumberScan walks the same bytes to note the top-level keys whose numbers
 * were written as reals. The scan relies on the parse having succeeded, as it checks no syntax
 * itself. The typed readers look a key up and report a wrong type through fail(), which throws; of
 * them, only integerOnly consults the noted keys.
 */
#include "app/features/assistant/domain/tool_arguments.h"

#include "app/core/utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace zorva {

namespace {

// Beyond this a number does not fit an integer of 64 bits.
constexpr double kLargest = 9.0e18;

// Walks the top level of an object's text and collects the keys whose value is a number written
// with a fraction or an exponent. The text is known to parse as an object.
class RealNumberScan {
public:
    // Only a reference to the text is kept, so the bytes must outlive the scan.
    explicit RealNumberScan(const QByteArray& text) : s_(text) {}

    // For {"a":10,"b":1.0,"c":{"d":2.5}} the result holds just "b": 10 has no fraction, and the
    // object under "c" is skipped whole.
    QSet<QString> run()
    {
        QSet<QString> reals;
        skipBlanks();
        if (!take('{'))
            return reals;
        while (true) {
            skipBlanks();
            // In an empty object the closing brace stands here instead of a key.
            if (peek() != '"')
                return reals;
            const qsizetype keyStart = i_;
            skipString();
            const QString key = decodeKey(s_.mid(keyStart, i_ - keyStart));
            skipBlanks();
            take(':');
            skipBlanks();
            const char c = peek();
            // The spelling decides, not the value: 1e3 is noted as real though it is whole, while
            // -5 is not.
            if (c == '-' || (c >= '0' && c <= '9')) {
                bool real = false;
                while (i_ < s_.size() && QByteArrayView("+-0123456789.eE").contains(s_[i_])) {
                    real = real || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E';
                    ++i_;
                }
                if (real)
                    reals.insert(key);
            } else {
                skipValue();
            }
            skipBlanks();
            if (!take(','))
                return reals;
        }
    }

private:
    // The end of the text reads as '\0', which matches none of the expected characters, so the
    // scan stops there without reading past it.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    void skipBlanks()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    void skipString()
    {
        ++i_;  // the opening quote
        // A backslash is skipped with the character after it, so an escaped quote does not end the
        // string.
        while (i_ < s_.size() && s_[i_] != '"')
            i_ += s_[i_] == '\\' ? 2 : 1;
        ++i_;
    }
    void skipValue()
    {
        int depth = 0;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // Strings are jumped over whole, so brackets and commas inside them do not disturb the
            // depth.
            if (c == '"') {
                skipString();
                if (depth == 0)
                    return;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']') {
                // At depth 0 this bracket closes the outer object, after a value such as true; it
                // is left for the caller to see.
                if (depth == 0)
                    return;
                if (--depth == 0) {
                    ++i_;
                    return;
                }
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t'))
                return;
            ++i_;
        }
    }
    static QString decodeKey(const QByteArray& quoted)
    {
        // The quoted key goes through Qt's parser, inside a list to form a full document, so
        // escapes are decoded and the key equals the one in values_.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + quoted + "]");
        return doc.array().first().toString();
    }

    const QByteArray& s_;
    qsizetype i_ = 0;
};

}  // namespace

ToolArguments ToolArguments::fromJsonText(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return ToolArguments(doc.object(), RealNumberScan(text).run());
}

bool ToolArguments::isSet(const QString& key) const
{
    // A missing key reads as undefined, which is a different value from null, so both are tested.
    const QJsonValue v = values_.value(key);
    return !v.isUndefined() && !v.isNull();
}

void ToolArguments::fail(const QString& key, const char* expected) const
{
    throw JsonDecodeError(QStringLiteral("Invalid argument ") + key + QStringLiteral(": expected ")
                          + QLatin1String(expected));
}

QString ToolArguments::requiredString(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    // A missing key and null fail here as well; optionalString rules them out before calling.
    if (!v.isString())
        fail(key, "a text");
    return v.toString();
}

std::optional<QString> ToolArguments::optionalString(const QString& key) const
{
    if (!isSet(key))
        return std::nullopt;
    return requiredString(key);
}

QString ToolArguments::string(const QString& key, const QString& fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<std::int64_t> ToolArguments::integerOnly(const QString& key) const
{
    if (!isSet(key))
        return std::nullopt;
    const QJsonValue v = values_.value(key);
    const double d = v.toDouble();
    // 10 passes, but 10.0 is refused through the noted keys although its value is the same. A text
    // reads as 0 in `d`, so only the isDouble test stops it. The size limit must come before the
    // cast, which is undefined for a double outside the 64-bit range.
    if (!v.isDouble() || realNumbers_.contains(key) || std::trunc(d) != d || std::fabs(d) > kLargest)
        fail(key, "an integer");
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> ToolArguments::cutToInteger(const QString& key) const
{
    if (!isSet(key))
        return std::nullopt;
    const QJsonValue v = values_.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > kLargest)
        fail(key, "a number");
    // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(v.toDouble()));
}

std::optional<bool> ToolArguments::optionalBool(const QString& key) const
{
    if (!isSet(key))
        return std::nullopt;
    const QJsonValue v = values_.value(key);
    // No conversion takes place: the text "true" and the number 1 both fail.
    if (!v.isBool())
        fail(key, "a boolean");
    return v.toBool();
}

}  // namespace zorva
