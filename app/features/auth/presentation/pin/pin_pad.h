#pragma once

#include <QWidget>

#include <functional>

namespace zorva {

class AppLocalizations;
class Clock;
class PinDots;
class PinInput;
class PinKeyboard;
class TextBlock;

// What both PIN screens show under their heading: the dots of the digits typed, the error line and
// the keypad, all over one PinInput. A digit or a deletion clears the error. The error is a text of
// the localization table, so it is shown in the language of the moment.
class PinPad : public QWidget {
    Q_OBJECT
public:
    using Text = QString (AppLocalizations::*)() const;

    // `onComplete` runs 200 ms after the fourth digit.
    PinPad(Clock& clock, std::function<void()> onComplete, QWidget* parent = nullptr);

    PinInput* input() const { return input_; }
    PinDots* dots() const { return dots_; }
    PinKeyboard* keyboard() const { return keyboard_; }

    // Builds the keypad again, with the fingerprint key when `action` is given.
    void setBiometricAction(std::function<void()> action);

    QString errorText() const;
    void setError(Text error);
    void retranslate();

private:
    PinInput* input_;
    Text error_ = nullptr;
    PinDots* dots_;
    TextBlock* errorLabel_;
    PinKeyboard* keyboard_ = nullptr;
};

}  // namespace zorva
