/*
 * Holds the fixed language table and answers questions about it. The lookup, the search and the
 * choice of a source language all go through all(), so adding or removing an entry there changes
 * all three. The table itself is not modified; a search returns a sorted copy of the matching
 * rows.
 */
#include "app/features/calls/domain/translation_languages.h"

#include <algorithm>

namespace zorva::translation_languages {

const std::vector<TranslationLanguage>& all()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const std::vector<TranslationLanguage> languages = {
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("sk"), QStringLiteral("Slovenčina")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("da"), QStringLiteral("Dansk")},
        {QStringLiteral("no"), QStringLiteral("Norsk")},
        {QStringLiteral("fi"), QStringLiteral("Suomi")},
        {QStringLiteral("uk"), QStringLiteral("Українська")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά")},
        {QStringLiteral("ro"), QStringLiteral("Română")},
        {QStringLiteral("hu"), QStringLiteral("Magyar")},
        {QStringLiteral("bg"), QStringLiteral("Български")},
        {QStringLiteral("hr"), QStringLiteral("Hrvatski")},
        {QStringLiteral("sr"), QStringLiteral("Српски")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
        {QStringLiteral("he"), QStringLiteral("עברית")},
        {QStringLiteral("fa"), QStringLiteral("فارسی")},
    };
    return languages;
}

// The comparison is exact and case-sensitive: "ru" is found, "RU" is not.
bool contains(QStringView code)
{
    const auto& languages = all();
    return std::any_of(languages.begin(), languages.end(),
                       [code](const TranslationLanguage& l) { return l.code == code; });
}

// Searching "es" keeps Español by its code and name and Bahasa Indonesia by the "es" inside its
// name; sorting then puts Bahasa Indonesia first. In this order names starting with a plain Latin
// letter come before Čeština, whose first letter has a higher code unit, and before the Cyrillic
// names.
std::vector<TranslationLanguage> filtered(const QString& search)
{
    // Lowered once here, while each name and code is lowered as it is compared, so the case of the
    // search text does not matter.
    const QString needle = search.toLower();
    std::vector<TranslationLanguage> rows;
    for (const TranslationLanguage& language : all())
        if (needle.isEmpty() || language.name.toLower().contains(needle) || language.code.toLower().contains(needle))
            rows.push_back(language);
    // QString's operator< compares UTF-16 code units, as the picker's order wants.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TranslationLanguage& a, const TranslationLanguage& b) { return a.name < b.name; });
    return rows;
}

// The deprecated code is replaced before the lookup, because the table lists the current codes.
// "iw" becomes "he", which is in the table and is returned; "ji" becomes "yi", which is not, so
// the result is "ru".
QString sourceFor(const QString& interfaceLanguage)
{
    QString code = interfaceLanguage;
    if (code == u"iw")
        code = QStringLiteral("he");
    else if (code == u"in")
        code = QStringLiteral("id");
    else if (code == u"ji")
        code = QStringLiteral("yi");
    return contains(code) ? code : QStringLiteral("ru");
}

}  // namespace zorva::translation_languages
