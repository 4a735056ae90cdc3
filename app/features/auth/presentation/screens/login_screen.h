#pragma once

#include "app/features/auth/presentation/widgets/auth_form_screen.h"

#include <functional>

namespace zorva {

class AppLocalizations;
class LinkTextButton;
class LoadingButton;

// "/auth/login": e-mail and password. Leads to registration, password reset, the second factor,
// device approval, or (after a sign-in) into the application.
class LoginScreen : public AuthFormScreen {
    Q_OBJECT
public:
    LoginScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent = nullptr);

    LoadingButton* signInButton() const { return signIn_; }
    LinkTextButton* forgotButton() const { return forgot_; }
    LinkTextButton* registerButton() const { return register_; }
    // Puts the note that this run cannot keep a sign-in at the top of the card; `onShown` runs
    // once it has been on screen.
    void showSignInNotKept(std::function<void()> onShown);
    // Puts the note that the session ended on the server (ended on another device, or forgotten)
    // at the top of the card, so the user knows why they have to sign in again.
    void showSessionEnded();

protected:
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    void submit();
    void addNotice(const QString& name, QString (AppLocalizations::*textOf)() const, std::function<void()> onShown);

    LoadingButton* signIn_;
    LinkTextButton* forgot_;
    LinkTextButton* register_;
};

}  // namespace zorva
