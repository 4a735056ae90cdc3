#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zorva {

class AppRouter;
class HoverIconButton;
class Clock;
class PinDots;
class PinPad;
class PinKeyboard;
class SecureStorageService;
class TextBlock;

// Sets the PIN of the PIN lock: four digits, then the same four again. Equal entries store the
// PIN's hash and the PIN flag, show "PIN set successfully" and pop the screen; different entries
// discard both and start over with "PINs don't match". Leaving by the back button stores nothing.
// The caller learns the outcome from the stored PIN flag after the pop.
// When a PIN is already set, the current one comes first, so an unlocked window left alone is not
// enough to change it: a wrong entry counts as a failed unlock, and once those reach the limit the
// screen gives way to PIN entry, where the lock's own rules apply.
//
// Turning the lock off goes through the same first step: the current PIN, counted the same way,
// and a right one removes the PIN and pops the screen. With no PIN stored there is nothing to ask
// for, and the lock goes at once.
class PinSetupScreen : public QWidget {
    Q_OBJECT
public:
    enum class Purpose { Set, TurnOff };

    PinSetupScreen(AppRouter& router, SecureStorageService& secure, Clock& clock, Purpose purpose = Purpose::Set,
                   QWidget* parent = nullptr);
    ~PinSetupScreen() override;

    bool isConfirming() const { return step_ == Step::Confirm; }
    bool isAskingCurrent() const { return step_ == Step::Current; }
    QString errorText() const;
    PinKeyboard* keyboard() const;
    PinDots* dots() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Step { Current, First, Confirm };

    void retranslate();
    void onPinComplete();
    QCoro::Task<> checkCurrent(QString entry);
    QCoro::Task<> findExistingPin();
    // Removes the PIN and pops the screen; the caller reads the outcome from the PIN flag.
    QCoro::Task<> turnOff();
    bool isShown() const;

    AppRouter& router_;
    SecureStorageService& secure_;
    Purpose purpose_;
    QString firstPin_;
    // Until the store has answered whether a PIN exists, the screen asks for the current one.
    Step step_ = Step::Current;
    std::optional<QString> existingHash_;
    bool existingKnown_ = false;
    bool saving_ = false;

    HoverIconButton* back_;
    TextBlock* headerTitle_;
    QWidget* icon_;
    TextBlock* heading_;
    TextBlock* subtext_;
    PinPad* pad_;
};

}  // namespace zorva
