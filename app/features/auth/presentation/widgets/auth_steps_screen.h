#pragma once

#include "app/features/auth/presentation/widgets/auth_screen.h"

class QVBoxLayout;

namespace zorva {

class HoverIconButton;
class CrossFadeStack;
class TextBlock;

// An account screen of several steps on one card: a header line with a back button and the
// screen's title, and below it the steps, of which one shows and a change cross-fades. Back goes
// one step back; from the first step it leaves the screen. What was typed in a step stays.
class AuthStepsScreen : public AuthScreen {
    Q_OBJECT
public:
    int step() const { return step_; }
    CrossFadeStack* steps() const { return steps_; }
    HoverIconButton* backButton() const { return back_; }

protected:
    AuthStepsScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent);

    // Pages are added in the order of the steps.
    void addStep(QWidget* page);
    void setStep(int step);
    // Texts of the header line in the current language; subclasses call it from retranslate().
    void retranslateHeader(const QString& title);

    // The column of a step's page, headed by the step's icon badge.
    static QVBoxLayout* stepColumn(QWidget* page, char32_t glyph);
    // A step's explanation: 15 px in the secondary text colour, centred.
    static TextBlock* stepText();

private:
    void back();

    int step_ = 0;
    HoverIconButton* back_;
    TextBlock* title_;
    CrossFadeStack* steps_;
};

}  // namespace zorva
