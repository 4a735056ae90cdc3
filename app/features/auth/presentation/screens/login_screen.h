#pragma once

#include "app/features/auth/presentation/widgets/auth_screen.h"

namespace zorva {

class AuthIconButton;
class AuthTextButton;
class AuthTextField;
class LoadingButton;
class TextBlock;

// "/auth/login": e-mail and password. Leads to registration, password reset, the second factor,
// device approval, or (after a sign-in) into the application.
class LoginScreen : public AuthScreen {
    Q_OBJECT
public:
    LoginScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent = nullptr);

    AuthTextField* emailField() const { return email_; }
    AuthTextField* passwordField() const { return password_; }
    LoadingButton* signInButton() const { return signIn_; }
    AuthTextButton* forgotButton() const { return forgot_; }
    AuthTextButton* registerButton() const { return register_; }
    AuthIconButton* eyeButton() const { return eye_; }

    // The form's validators, on the text as typed; none when the text passes.
    static std::optional<QString> validateEmail(const QString& text, const AppLocalizations& t);
    static std::optional<QString> validatePassword(const QString& text, const AppLocalizations& t);

protected:
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    void submit();

    TextBlock* heading_;
    TextBlock* subtitle_;
    AuthTextField* email_;
    AuthTextField* password_;
    AuthIconButton* eye_;
    LoadingButton* signIn_;
    AuthTextButton* forgot_;
    AuthTextButton* register_;
    bool passwordHidden_ = true;
};

}  // namespace zorva
