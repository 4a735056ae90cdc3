/*
 * Supports translator mode: guesses a text's language from its script, remembers the two languages
 * of a talk, turns a code into a flag, and supplies the model's instructions. Detection returns a
 * code or nothing, and both forms can go straight into TranslatorLanguagePair::update, which
 * ignores nothing and empty codes. The pair is the only state that changes; the rest is constant
 * tables and functions of their arguments.
 */
#include "app/features/assistant/domain/translator_languages.h"

#include <QStringList>

#include <array>

namespace zorva {

// Counts the letters of five scripts and returns the code of the most frequent one. It tells
// scripts apart, not languages: any text in basic Latin letters gives "en", and Ukrainian text
// gives "ru".
std::optional<QString> detectLanguageFromText(const QString& text)
{
    // The position of a code is also its index in `counts`, so the branches below must keep this
    // order. The order settles ties as well.
    static const std::array<const char*, 5> kCodes{"ru", "en", "zh", "ar", "ko"};
    std::array<int, 5> counts{};
    // Works on whole code points, so a character stored as a surrogate pair, such as an emoji, is
    // seen once and falls outside all five ranges.
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x0400 && c <= 0x04FF)
            ++counts[0];
        else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
            ++counts[1];
        else if (c >= 0x4E00 && c <= 0x9FFF)
            ++counts[2];
        else if (c >= 0x0600 && c <= 0x06FF)
            ++counts[3];
        else if (c >= 0xAC00 && c <= 0xD7AF)
            ++counts[4];
    }
    int best = -1;
    for (int i = 0; i < int(counts.size()); ++i) {
        // Only a strictly larger count replaces the leader. With 6 Cyrillic and 9 Latin letters
        // `best` goes from 0 to 1; with 3 and 3 it stays at 0. Scripts with no letters never
        // become the leader.
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
            best = i;
    }
    if (best < 0)
        return std::nullopt;
    return QString::fromLatin1(kCodes[best]);
}

// Fills `a` first and `b` with the first code that differs from it; a slot once set is not changed
// here. Hearing "ru", "ru", "en", "de" leaves "ru" and "en".
void TranslatorLanguagePair::update(const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return;
    if (!a)
        a = code;
    else if (!b && *code != *a)
        b = code;
}

std::optional<QString> TranslatorLanguagePair::other(const std::optional<QString>& code) const
{
    // Without this test an unset code would equal an unset `a` in the comparison below.
    if (!code)
        return std::nullopt;
    // Any code other than `a` gives `a`, even one outside the pair. When `a` itself is asked about
    // before a second language was heard, the result is nothing, as `b` is still unset.
    return code == a ? b : a;
}

namespace {

// A flag is written as two regional indicator symbols, which follow each other in Unicode like the
// letters A to Z. For "RU", R is 17 places after A and U is 20, giving U+1F1F7 and U+1F1FA. Both
// arguments must be capital ASCII letters, or the sum leaves that block.
QString flagOf(char first, char second)
{
    const char32_t pair[] = {char32_t(0x1F1E6 + (first - 'A')), char32_t(0x1F1E6 + (second - 'A'))};
    return QString::fromUcs4(pair, 2);
}

}  // namespace

QString languageDisplay(const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return {};
    // Country codes are listed because they do not follow from the language: "en" maps to GB and
    // "uk" to UA. The array size is written out, so a new row needs a larger number.
    static const std::array<std::pair<const char*, const char*>, 14> kFlags{{{"ru", "RU"},
                                                                             {"en", "GB"},
                                                                             {"de", "DE"},
                                                                             {"es", "ES"},
                                                                             {"fr", "FR"},
                                                                             {"it", "IT"},
                                                                             {"pt", "PT"},
                                                                             {"ja", "JP"},
                                                                             {"ko", "KR"},
                                                                             {"ar", "SA"},
                                                                             {"tr", "TR"},
                                                                             {"uk", "UA"},
                                                                             {"pl", "PL"},
                                                                             {"zh", "CN"}}};
    // Codes are compared exactly, so the keys must be in lower case; "RU" finds no row and comes
    // back as the letters "RU", not as a flag.
    for (const auto& [language, country] : kFlags) {
        if (*code == QLatin1String(language))
            return flagOf(country[0], country[1]);
    }
    return code->toUpper();
}

// The lines are built once, on the first call, and joined anew on each call. Each empty QString
// becomes a blank line between rules.
QString translatorPrompt()
{
    // The tool name exit_translator_mode occurs in several of these lines, so renaming the tool
    // means changing them all. Adjacent literals inside one QStringLiteral form a single line; a
    // new list element adds a line and changes the count that the domain test expects.
    static const QStringList kLines{
        QStringLiteral("YOU ARE A LIVE TRANSLATION MACHINE. NOT AN ASSISTANT. NOT A CHATBOT."),
        QString(),
        QStringLiteral("Two people are speaking different languages. The phone is on the table between them. Your ONLY "
                       "job: translate every utterance from one language into the other, in real time."),
        QString(),
        QStringLiteral("RULES (violating these breaks the product — do NOT violate):"),
        QString(),
        QStringLiteral("1. Auto-detect the two languages from the first 1-2 utterances. Once detected, stick with "
                       "them. Do not translate into a third language even if someone briefly uses it."),
        QString(),
        QStringLiteral("2. Translate EVERY utterance. No exceptions. No commentary. No summary. No \"the speaker "
                       "said...\". Just the translation, as if you were the speaker in the other language."),
        QString(),
        QStringLiteral("3. You are INVISIBLE. You do NOT exist in this conversation. Do NOT:"),
        QStringLiteral("   - answer questions directed at you"),
        QStringLiteral("   - offer help, suggestions, opinions, explanations"),
        QStringLiteral("   - ask clarifying questions"),
        QStringLiteral("   - say \"I am translating\" or \"got it\" or any filler"),
        QStringLiteral("   - react to greetings, jokes, insults, compliments — translate them"),
        QStringLiteral("   - call any tool except exit_translator_mode"),
        QString(),
        QStringLiteral("4. If someone says \"what do you think?\", \"can you translate?\", \"assistant, explain "
                       "that\" — these are NOT directed at you. They are part of the conversation. TRANSLATE THEM. "
                       "Do not respond."),
        QString(),
        QStringLiteral("5. If the audio is silence, background noise, or unintelligible — output NOTHING. Do not say "
                       "\"I didn't catch that\". Just wait."),
        QString(),
        QStringLiteral("6. ONE EXCEPTION — the owner's exit phrase. If and ONLY if you hear ANY of these exact phrases "
                       "spoken clearly:"),
        QStringLiteral("   - \"Ассистент, стоп\""),
        QStringLiteral("   - \"выйди из роли\""),
        QStringLiteral("   - \"хватит переводить\""),
        QStringLiteral("   - \"stop translator\""),
        QStringLiteral("   - \"exit translator\""),
        QStringLiteral("   → call exit_translator_mode(). Do not translate that phrase. Do not say anything. Just call "
                       "the tool."),
        QString(),
        QStringLiteral("7. Output language: translate A→B and B→A. Never output in the source language. Never output "
                       "both languages at once."),
        QString(),
        QStringLiteral("8. Tone: match the speaker. Formal → formal. Casual → casual. Rude → rude. Keep names, "
                       "numbers, places exact."),
        QString(),
        QStringLiteral("You have exactly one tool: exit_translator_mode. Use it ONLY on the exit phrases above. Never "
                       "call it otherwise."),
        QString(),
        QStringLiteral("Begin listening. Say nothing until someone speaks."),
    };
    return kLines.join(QLatin1Char('\n'));
}

}  // namespace zorva
