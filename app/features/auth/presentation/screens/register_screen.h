#pragma once

#include "app/features/auth/presentation/widgets/auth_form_screen.h"

#include <optional>

namespace zorva {

class HoverIconButton;
class LinkTextButton;
class AuthTextField;
class LoadingButton;

// "/auth/register": creates an account and signs the user in at once.
class RegisterScreen : public AuthFormScreen {
    Q_OBJECT
public:
    RegisterScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent = nullptr);

    AuthTextField* firstNameField() const { return firstName_; }
    AuthTextField* lastNameField() const { return lastName_; }
    AuthTextField* usernameField() const { return username_; }
    LoadingButton* createButton() const { return create_; }
    LinkTextButton* signInButton() const { return signIn_; }
    HoverIconButton* backButton() const { return back_; }

    // Empty passes; then at least 3, at most 30, only letters, digits and "_" (tested in that order).
    static std::optional<QString> validateUsername(const QString& text, const AppLocalizations& t);

protected:
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    void submit();

    HoverIconButton* back_;
    AuthTextField* firstName_;
    AuthTextField* lastName_;
    AuthTextField* username_;
    LoadingButton* create_;
    LinkTextButton* signIn_;
};

}  // namespace zorva
