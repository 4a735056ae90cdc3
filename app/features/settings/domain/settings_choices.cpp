/*
 * Decides what the settings hub shows and accepts, with no widgets and no stored state. Tables of
 * languages, themes and wake-phrase presets are built once, on first use, and handed out by
 * reference. The functions beside them turn stored codes, typed passwords, typed phrases and
 * caught exceptions into enums, optionals or display text. Order matters in the tables: the
 * language fallback and the marked preset are both positions in them.
 */
#include "app/features/settings/domain/settings_choices.h"

#include "app/core/api/api_exception.h"
#include "app/l10n/app_localizations.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zorva {

const std::array<SettingsLanguage, kSettingsLanguageCount>& settingsLanguages()
{
    static const std::array<SettingsLanguage, kSettingsLanguageCount> languages{{
        {"ru", "🇷🇺", "Русский"},  {"en", "🇬🇧", "English"},
        {"zh", "🇨🇳", "中文"},     {"hi", "🇮🇳", "हिन्दी"},
        {"es", "🇪🇸", "Español"},  {"ar", "🇸🇦", "العربية"},
        {"bn", "🇧🇩", "বাংলা"},    {"pt", "🇵🇹", "Português"},
        {"ur", "🇵🇰", "اردو"},     {"id", "🇮🇩", "Bahasa Indonesia"},
        {"de", "🇩🇪", "Deutsch"},  {"ja", "🇯🇵", "日本語"},
        {"fr", "🇫🇷", "Français"}, {"mr", "🇮🇳", "मराठी"},
        {"te", "🇮🇳", "తెలుగు"},    {"tr", "🇹🇷", "Türkçe"},
        {"ta", "🇮🇳", "தமிழ்"},     {"vi", "🇻🇳", "Tiếng Việt"},
        {"ko", "🇰🇷", "한국어"},   {"it", "🇮🇹", "Italiano"},
        {"fa", "🇮🇷", "فارسی"},    {"pa", "🇮🇳", "ਪੰਜਾਬੀ"},
        {"ha", "🇳🇬", "Hausa"},    {"sk", "🇸🇰", "Slovenčina"},
    }};
    return languages;
}

QString languageNativeName(const QString& code)
{
    for (const SettingsLanguage& language : settingsLanguages())
        if (code == QLatin1String(language.code))
            return language.nativeNameString();
    // Position 1 is the English row, so reordering the table changes this fallback. The comparison
    // above is exact: "EN" or an empty code matches no row and ends here.
    return settingsLanguages()[1].nativeNameString();
}

const QStringList& themeValues()
{
    static const QStringList values{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")};
    return values;
}

ThemeLabel themeLabelOf(const QString& value)
{
    if (value == QLatin1String("dark"))
        return ThemeLabel::Dark;
    if (value == QLatin1String("system"))
        return ThemeLabel::System;
    return ThemeLabel::Light;
}

PasswordCheck checkPasswordChange(const QString& current, const QString& next, const QString& confirmation)
{
    if (current.isEmpty() || next.isEmpty() || confirmation.isEmpty())
        return PasswordCheck::Incomplete;
    if (next != confirmation)
        return PasswordCheck::Mismatch;
    static const QRegularExpression letterAndDigit(QStringLiteral("^(?=.*[A-Za-z])(?=.*\\d).+$"));
    // The lookaheads ask for one ASCII letter and one digit in any order, and size() counts UTF-16
    // units. "abcdef1" fails on its 7 units, "abcdefgh" on the missing digit, and "abcdefg1"
    // passes.
    if (next.size() < 8 || !letterAndDigit.match(next).hasMatch())
        return PasswordCheck::TooWeak;
    return PasswordCheck::Ready;
}

PasswordChangeFailure classifyPasswordChangeFailure(const std::exception& failure)
{
    using Kind = PasswordChangeFailure::Kind;
    const auto* api = dynamic_cast<const ApiException*>(&failure);
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // so those and an ApiException without a status both end as Failed. The check also guards the
    // dereferences of statusCode() below.
    if (!api || !api->statusCode())
        return {Kind::Failed, {}};
    if (*api->statusCode() == 401)
        return {Kind::WrongCurrentPassword, {}};
    if (*api->statusCode() != 400)
        return {Kind::Failed, {}};
    // A 400 with no message to quote is taken as a rejected new password.
    if (!api->data() || !api->data()->contains(QStringLiteral("message")))
        return {Kind::TooWeak, {}};
    const QJsonValue message = api->data()->value(QStringLiteral("message"));
    if (message.isArray()) {
        QStringList parts;
        // Parts that are not strings go through QVariant, so ["a", 7] reads "a, 7".
        for (const QJsonValue& part : message.toArray())
            parts << (part.isString() ? part.toString() : part.toVariant().toString());
        return {Kind::ServerText, parts.join(QStringLiteral(", "))};
    }
    return {Kind::ServerText, message.toVariant().toString()};
}

const QStringList& wakePhrasePresets()
{
    static const QStringList presets{QStringLiteral("Привет, Зорва"), QStringLiteral("Hello Zorva")};
    return presets;
}

bool isCustomWakePhrase(const QString& stored) { return !stored.isEmpty() && !wakePhrasePresets().contains(stored); }

std::optional<QString> acceptedWakePhrase(const QString& typed)
{
    const QString phrase = typed.trimmed();
    if (phrase.size() < 2)
        return std::nullopt;
    return phrase;
}

std::optional<int> markedWakePreset(const QString& stored, const QString& effective)
{
    // A custom phrase ends the search here, so effective matters only when stored is empty or a
    // preset.
    if (isCustomWakePhrase(stored))
        return std::nullopt;
    const qsizetype index = wakePhrasePresets().indexOf(effective);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

VoiceAssistantTexts voiceAssistantTexts(const AppLocalizations& texts)
{
    // The description is made when asked, and the table given here may be gone by then: it keeps
    // the text with a marker where the phrase goes.
    const QString marker = QStringLiteral("{phrase}");
    const QString format = texts.voiceActivationDescription(marker);
    return {texts.voiceAssistantSection(),
            texts.voiceActivationTitle(),
            texts.wakePhraseTitle(),
            texts.wakePhraseOwnLine(),
            texts.wakePhraseOwnHint(),
            [format, marker](const QString& phrase) {
                // replace() edits in place, so each call works on its own copy and the captured
                // format keeps its marker for the next one.
                QString text = format;
                return text.replace(marker, phrase);
            }};
}

}  // namespace zorva
