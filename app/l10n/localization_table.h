#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace zorva {

namespace l10n {

// Where one text of a language sits in that language's text blob; length -1 means no text.
struct TextSpan {
    quint32 offset;
    qint32 length;
};

// The compiled texts of one language. Formatted and plural texts hold the characters U+0001 and
// U+0002 where their first and second argument go; no text of the data contains control
// characters other than a line feed, so the markers are unambiguous.
struct LanguageData {
    const char16_t* code;
    const char16_t* blob;
    const TextSpan* spans;
    int keyCount;  // spans[0, keyCount): one per key; then six per plural key
    int slotCount;
};

}  // namespace l10n

// The machinery behind AppLocalizations: constant texts, texts joined with arguments and plural
// texts of one language. A table is immutable; its texts are static data, so a plain text is
// returned as a QString over that data, without allocating or copying.
class LocalizationTable {
public:
    virtual ~LocalizationTable() = default;
    LocalizationTable(const LocalizationTable&) = delete;
    LocalizationTable& operator=(const LocalizationTable&) = delete;

    // The locale the table was made for: the bare language code ("ru", "en", ...).
    QString localeName() const;

    // The CLDR plural category ("zero", "one", "two", "few", "many", "other") of a count in
    // the table's language.
    QString pluralCategory(qint64 count) const;

protected:
    // One argument of a formatted text: a text inserted as it is, or an integer written in
    // ASCII decimal digits with a leading "-" when negative, whatever the language.
    class FormatArg {
    public:
        FormatArg(const QString& text) : m_text(text) {}
        FormatArg(qint64 number);
        QStringView view() const { return m_length < 0 ? m_text : QStringView(m_digits, m_length); }

    private:
        QStringView m_text;
        char16_t m_digits[24] = {};
        int m_length = -1;
    };

    explicit LocalizationTable(const l10n::LanguageData& data) : m_data(data) {}

    QString text(int slot) const;
    QString format(int slot, std::initializer_list<FormatArg> args) const;
    QString plural(int pluralIndex, qint64 count) const;

private:
    QStringView slotView(int slot) const;

    const l10n::LanguageData& m_data;
};

}  // namespace zorva
