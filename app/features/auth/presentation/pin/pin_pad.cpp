/*
 * Joins one PinInput to the dots, the error line and the keypad. Key presses go into the input,
 * and its signals come back to refill the dots and clear the error, so the keypad never updates
 * the display directly. The keypad can be replaced without losing digits.
 */
#include "app/features/auth/presentation/pin/pin_pad.h"

#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/pin/pin_dots.h"
#include "app/features/auth/presentation/pin/pin_input.h"
#include "app/features/auth/presentation/pin/pin_keyboard.h"
#include "app/features/auth/presentation/pin/pin_metrics.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QVBoxLayout>

namespace zorva {

PinPad::PinPad(Clock& clock, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), input_(new PinInput(clock, std::move(onComplete), this))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    dots_ = new PinDots(pin_metrics::kLength);
    col->addWidget(dots_);
    col->addSpacing(10);
    errorLabel_ = errorLine();
    col->addWidget(errorLabel_);
    col->addSpacing(18);
    // Builds the first keypad by the same path as later ones; the layout has to exist by then.
    setBiometricAction({});

    connect(input_, &PinInput::changed, this, [this] { dots_->setFilled(input_->digits().size()); });
    connect(input_, &PinInput::edited, this, [this] { setError(nullptr); });
}

void PinPad::setBiometricAction(std::function<void()> action)
{
    // Deleted at once, not deferred, so this must not be called from a click on one of the
    // keypad's own keys. On the first call the pointer is null and nothing is deleted.
    delete keyboard_;
    keyboard_ = new PinKeyboard(
        {[this](const QString& d) { input_->addDigit(d); }, [this] { input_->removeLast(); }, std::move(action)});
    layout()->addWidget(keyboard_);
}

QString PinPad::errorText() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    return error_ && t ? (t->*error_)() : QString();
}

void PinPad::setError(Text error)
{
    error_ = error;
    retranslate();
}

void PinPad::retranslate() { errorLabel_->setText(errorText()); }

}  // namespace zorva
