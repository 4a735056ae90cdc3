#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zorva {

// The languages the room's translator speaks: a code and the language's own name.
struct TranslationLanguage {
    QString code;
    QString name;
    bool operator==(const TranslationLanguage&) const = default;
};

namespace translation_languages {

// All of them, in the translator's own order.
const std::vector<TranslationLanguage>& all();
bool contains(QStringView code);
// Those whose name or code contains `search` (compared in lower case; empty keeps all), sorted by
// name in plain UTF-16 code-unit order.
std::vector<TranslationLanguage> filtered(const QString& search);
// The source language for an interface language code: the current code of a deprecated one ("iw"
// is "he", "in" is "id"), when the translator knows it; "ru" otherwise.
QString sourceFor(const QString& interfaceLanguage);

}  // namespace translation_languages
}  // namespace zorva
