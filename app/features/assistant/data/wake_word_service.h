#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace zorva {

class Box;
class BoxStore;
class Clock;
class ClockTimer;

// The wake-phrase settings (listening on or off, the user's own phrase) in the box
// "wake_word_settings", and whether listening is wanted for now.
//
// No phrase detector exists here: `resume` records that listening is wanted and keeps the restart
// timer a detector would use, but nothing listens and nothing ever reports a heard phrase.
//
// The settings are read from the box on every call: a call before `initBox` opened it fails with
// BoxError, and so does a stored value of another type than the setting's. One instance for the
// run; UI thread only; the store and the clock outlive it.
class WakeWordService {
public:
    static constexpr const char* kBoxName = "wake_word_settings";
    static constexpr std::chrono::seconds kRestartDelay{5};

    // Opens the box unless it is open already; start-up awaits it before anything else here runs.
    static QCoro::Task<> initBox(BoxStore& boxes);

    WakeWordService(BoxStore& boxes, Clock& clock);
    ~WakeWordService();
    WakeWordService(const WakeWordService&) = delete;
    WakeWordService& operator=(const WakeWordService&) = delete;

    // "enabled": false when absent.
    bool isSettingEnabled() const;
    void setSettingEnabled(bool enabled);
    // "phrase": empty when absent, meaning the built-in phrase of the language. Stored as given
    // (callers trim it).
    QString settingPhrase() const;
    void setSettingPhrase(const QString& phrase);
    // The stored phrase, or the built-in one: Russian for a code starting with "ru", else English.
    QString effectivePhrase(const QString& languageCode) const;

    // A voice session took the microphone: no restart is due.
    void pause();
    // Listening is wanted again (only while the setting is on).
    void resume();
    // Listening is not wanted.
    void stop();

    bool isActive() const { return active_; }
    bool isRunning() const { return running_; }

private:
    Box& box() const;
    void scheduleRestart();
    void cancelRestart();

    BoxStore& boxes_;
    Clock& clock_;
    bool active_ = false;
    // Whether a detector listens: with none, only ever cleared.
    bool running_ = false;
    std::unique_ptr<ClockTimer> restart_;
};

}  // namespace zorva
