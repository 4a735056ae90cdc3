/*
 * Declares a screen whose address and reset token are members of the screen itself and not of any
 * one page, so they last while the user moves through the steps.
 */
#pragma once

#include "app/features/auth/presentation/widgets/auth_steps_screen.h"

namespace zorva {

class HoverIconButton;
class LinkTextButton;
class AuthTextField;
class CodeField;
class CrossFadeStack;
class LoadingButton;
class TextBlock;

// "/auth/forgot-password": a forgotten password reset in three steps on one screen (the e-mail,
// the code sent to it, the new password), each step driven by the state holder's answers and
// cross-faded in.
class ForgotPasswordScreen : public AuthStepsScreen {
    Q_OBJECT
public:
    // The values run from 0 without gaps, in the order of the steps, so they can serve as page
    // indexes; a new step needs its place both here and in the order the pages are added.
    enum Step { EmailStep = 0, CodeStep = 1, PasswordStep = 2 };
    static constexpr int kCodeLength = 6;

    ForgotPasswordScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent = nullptr);

    // Both accessors return references into this screen: they show later changes and end with the
    // screen, so copy the value to keep it longer.
    const QString& email() const { return email_; }
    const QString& resetToken() const { return resetToken_; }
    AuthTextField* emailField() const { return emailField_; }
    LoadingButton* sendButton() const { return send_; }
    CodeField* codeField() const { return code_; }
    LoadingButton* verifyButton() const { return verify_; }
    LinkTextButton* resendButton() const { return resend_; }
    AuthTextField* newPasswordField() const { return newPassword_; }
    AuthTextField* confirmField() const { return confirm_; }
    LoadingButton* resetButton() const { return reset_; }

protected:
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    QWidget* buildEmailStep();
    QWidget* buildCodeStep();
    QWidget* buildPasswordStep();
    void sendCode();
    void verifyCode();
    void resetPassword();

    QString email_;
    QString resetToken_;
    // Separate flags, both starting as true, let one password be shown while the other stays
    // hidden.
    bool newHidden_ = true;
    bool confirmHidden_ = true;

    // No initial value is given here, so the constructor has to build the widgets before an
    // accessor hands them out.
    TextBlock* emailSubtitle_;
    AuthTextField* emailField_;
    LoadingButton* send_;
    TextBlock* codeSent_;
    TextBlock* codeLabel_;
    CodeField* code_;
    LoadingButton* verify_;
    LinkTextButton* resend_;
    TextBlock* passwordHeading_;
    AuthTextField* newPassword_;
    HoverIconButton* newEye_;
    AuthTextField* confirm_;
    HoverIconButton* confirmEye_;
    TextBlock* passwordHint_;
    LoadingButton* reset_;
};

}  // namespace zorva
