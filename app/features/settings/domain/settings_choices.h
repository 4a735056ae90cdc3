#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace zorva {

class AppLocalizations;

// The fixed choices of the settings hub and the rules its sheets apply, free of widgets so that
// tests read them as tables.

// One language of the language picker: its code, its flag and its own name for itself.
struct SettingsLanguage {
    const char* code;
    const char* flag;        // UTF-8
    const char* nativeName;  // UTF-8

    QString codeString() const { return QString::fromLatin1(code); }
    QString flagString() const { return QString::fromUtf8(flag); }
    QString nativeNameString() const { return QString::fromUtf8(nativeName); }
};

inline constexpr std::size_t kSettingsLanguageCount = 24;

// The supported languages in the picker's order (the order of the localization table).
const std::array<SettingsLanguage, kSettingsLanguageCount>& settingsLanguages();
// The own name of `code`; a code outside the table shows as English.
QString languageNativeName(const QString& code);

// What the stored language and theme read as when nothing is stored.
inline constexpr char kDefaultLanguageCode[] = "ru";
inline constexpr char kDefaultThemeValue[] = "dark";

// The stored theme values in the picker's order.
const QStringList& themeValues();
enum class ThemeLabel { Light, Dark, System };
// "dark" and "system" read as themselves; every other value, stored or not, as light.
ThemeLabel themeLabelOf(const QString& value);

// The client's checks of a new password, in the order they apply.
enum class PasswordCheck { Incomplete, Mismatch, TooWeak, Ready };
PasswordCheck checkPasswordChange(const QString& current, const QString& next, const QString& confirmation);

// What a failed password change tells the user: a known key, or the server's own text.
struct PasswordChangeFailure {
    enum class Kind { WrongCurrentPassword, TooWeak, ServerText, Failed };
    Kind kind = Kind::Failed;
    QString serverText;

    bool operator==(const PasswordChangeFailure&) const = default;
};
PasswordChangeFailure classifyPasswordChangeFailure(const std::exception& failure);

// The wake-phrase presets in the picker's order.
const QStringList& wakePhrasePresets();
// A stored phrase is the user's own when it is set and is none of the presets.
bool isCustomWakePhrase(const QString& stored);
// The typed phrase to store, trimmed; none when it is shorter than two characters.
std::optional<QString> acceptedWakePhrase(const QString& typed);
// The preset that carries the check mark (an index into wakePhrasePresets), or none.
std::optional<int> markedWakePreset(const QString& stored, const QString& effective);

// The voice-assistant section's texts in the reader's language.
struct VoiceAssistantTexts {
    QString section;
    QString activation;
    QString wakePhrase;
    QString ownPhraseLine;
    QString ownPhraseHint;
    // The activation switch's description for the effective phrase.
    std::function<QString(const QString& phrase)> activationDescription;
};
VoiceAssistantTexts voiceAssistantTexts(const AppLocalizations& texts);

}  // namespace zorva
