#pragma once

#include <QString>

#include <optional>

namespace zorva {

// The language of a spoken text by its letters: Cyrillic "ru", Latin "en", CJK ideographs "zh",
// Arabic "ar", Hangul "ko". The class with most code points wins, a tie going to the one earlier in
// that order; a text with none of them (digits, punctuation, accented Latin, kana) has none.
std::optional<QString> detectLanguageFromText(const QString& text);

// The two languages of a translator session. They fill up from what is heard: the first language
// becomes A, the next different one B, and then the pair never changes.
struct TranslatorLanguagePair {
    std::optional<QString> a;
    std::optional<QString> b;

    void update(const std::optional<QString>& code);
    // The language an utterance in `code` is translated into: B for A, A for anything else.
    std::optional<QString> other(const std::optional<QString>& code) const;
    bool complete() const { return a && b; }
    bool operator==(const TranslatorLanguagePair&) const = default;
};

// The flag of a language ("ru" → 🇷🇺, "en" → 🇬🇧, ...), the code in upper case for a language
// without one, and the empty text for none.
QString languageDisplay(const std::optional<QString>& code);

// The instructions of a translator session: a live interpreter between two people that speaks
// only translations and leaves the mode on its owner's exit phrases.
QString translatorPrompt();

}  // namespace zorva
