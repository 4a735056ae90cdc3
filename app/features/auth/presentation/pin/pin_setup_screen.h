#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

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
class PinSetupScreen : public QWidget {
    Q_OBJECT
public:
    PinSetupScreen(AppRouter& router, SecureStorageService& secure, Clock& clock, QWidget* parent = nullptr);
    ~PinSetupScreen() override;

    bool isConfirming() const { return confirming_; }
    QString errorText() const;
    PinKeyboard* keyboard() const;
    PinDots* dots() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void onPinComplete();
    bool isShown() const;

    AppRouter& router_;
    SecureStorageService& secure_;
    QString firstPin_;
    bool confirming_ = false;
    bool saving_ = false;

    HoverIconButton* back_;
    TextBlock* headerTitle_;
    QWidget* icon_;
    TextBlock* heading_;
    TextBlock* subtext_;
    PinPad* pad_;
};

}  // namespace zorva
