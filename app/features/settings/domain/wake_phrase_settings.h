#pragma once

#include <QString>

namespace zorva {

// The wake-phrase settings as the hub changes them: listening on or off, the user's own phrase,
// and whether listening is wanted now. Reads and writes may throw when the settings cannot be
// reached; the hub logs that and goes on.
class WakePhraseSettings {
public:
    virtual ~WakePhraseSettings() = default;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Empty when none is stored.
    virtual QString storedPhrase() const = 0;
    virtual void setPhrase(const QString& phrase) = 0;
    // The stored phrase, or the built-in one of the language.
    virtual QString effectivePhrase(const QString& languageCode) const = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

}  // namespace zorva
