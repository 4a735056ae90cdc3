#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

// The arguments of one tool call. Qt's JSON values keep no difference between 10 and 10.0, but
// some tools take only integers and must refuse a real number the model wrote; so the members
// whose number was written with a fraction or an exponent are remembered from the text.
//
// The readers fail with JsonDecodeError, naming the argument, where a value has the wrong type.
class ToolArguments {
public:
    ToolArguments() = default;
    explicit ToolArguments(QJsonObject values, QSet<QString> realNumbers = {})
        : values_(std::move(values)), realNumbers_(std::move(realNumbers))
    {
    }

    // The model's argument text: an object is used; empty text, text that is no JSON and any
    // other value give no arguments.
    static ToolArguments fromJsonText(const QByteArray& text);

    const QJsonObject& values() const { return values_; }
    bool has(const QString& key) const { return values_.contains(key); }
    // Present and not null.
    bool isSet(const QString& key) const;

    // Present, and a text.
    QString requiredString(const QString& key) const;
    // Absent or null: nothing; a text: the text.
    std::optional<QString> optionalString(const QString& key) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    // Absent or null: nothing; a whole number written without fraction or exponent: it.
    std::optional<std::int64_t> integerOnly(const QString& key) const;
    // Absent or null: nothing; any number: its integer part.
    std::optional<std::int64_t> cutToInteger(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;

private:
    [[noreturn]] void fail(const QString& key, const char* expected) const;

    QJsonObject values_;
    QSet<QString> realNumbers_;
};

}  // namespace zorva
