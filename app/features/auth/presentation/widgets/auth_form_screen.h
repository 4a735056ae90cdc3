#pragma once

#include "app/features/auth/presentation/widgets/auth_screen.h"

#include <optional>

namespace zorva {

class HoverIconButton;
class AuthTextField;
class TextBlock;

// The sign-in and registration forms: a heading over its explanation, and the e-mail field over
// the password field (with its eye button), which both forms check with the same rules.
class AuthFormScreen : public AuthScreen {
    Q_OBJECT
public:
    AuthTextField* emailField() const { return email_; }
    AuthTextField* passwordField() const { return password_; }
    HoverIconButton* eyeButton() const { return eye_; }

    // The rules of the two fields, on the text as typed; none when the text passes.
    static std::optional<QString> validateEmail(const QString& text, const AppLocalizations& t);
    static std::optional<QString> validatePassword(const QString& text, const AppLocalizations& t);

protected:
    AuthFormScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent);

    // The heading (bold, `size` px) over its explanation, added to the card's column.
    void addHeading(int size);
    // The e-mail and password fields, added to the card's column.
    void addCredentialFields();
    // Texts of the heading and the two fields in the current language.
    void retranslateForm(const AppLocalizations& t, const QString& heading, const QString& subtitle);
    // Shows the rules' verdicts under both fields; true when both pass.
    bool credentialsPass(const AppLocalizations& t);

private:
    TextBlock* heading_ = nullptr;
    TextBlock* subtitle_ = nullptr;
    AuthTextField* email_ = nullptr;
    AuthTextField* password_ = nullptr;
    HoverIconButton* eye_ = nullptr;
    bool passwordHidden_ = true;
};

}  // namespace zorva
