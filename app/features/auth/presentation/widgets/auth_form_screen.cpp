/*
 * Builds the common part of an e-mail and password form, fills in its texts and checks its input.
 * A derived screen calls addHeading and addCredentialFields in the order the parts should appear
 * in the column. Both must have run before retranslateForm, and the fields must exist before
 * credentialsPass, because these use the created widgets without a null check.
 */
#include "app/features/auth/presentation/widgets/auth_form_screen.h"

#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QVBoxLayout>

namespace zorva {

AuthFormScreen::AuthFormScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent)
{
}

std::optional<QString> AuthFormScreen::validateEmail(const QString& text, const AppLocalizations& t)
{
    if (text.isEmpty())
        return t.emailRequired();
    // Only the presence of "@" is tested, and the text is not trimmed: "@" alone passes, and a
    // single space is reported as invalid, not as missing.
    if (!text.contains(QLatin1Char('@')))
        return t.emailInvalid();
    return std::nullopt;
}

std::optional<QString> AuthFormScreen::validatePassword(const QString& text, const AppLocalizations& t)
{
    if (text.isEmpty())
        return t.passwordRequired();
    // QString::size counts UTF-16 units, so 7 plain letters fail and 8 pass, while a character
    // outside the basic plane counts as two.
    if (text.size() < 8)
        return t.passwordMinLength();
    return std::nullopt;
}

void AuthFormScreen::addHeading(int size)
{
    heading_ = themedText(TextStyle{qreal(size), 700, 1.2, {}}, &AppColorsExtension::textPrimary);
    column()->addWidget(heading_);
    column()->addSpacing(6);
    subtitle_ = themedText(TextStyle{14, 400, 1.4, {}}, &AppColorsExtension::textSecondary);
    column()->addWidget(subtitle_);
}

void AuthFormScreen::addCredentialFields()
{
    email_ = makeEmailField();
    column()->addWidget(email_);
    column()->addSpacing(16);
    // The flag is passed by address and read again in retranslateForm, so the tooltip follows the
    // same state.
    const PasswordField password =
        makePasswordField(textOf(&AppLocalizations::password), &passwordHidden_, QStringLiteral("passwordField"));
    password_ = password.field;
    eye_ = password.eye;
    column()->addWidget(password_);
    column()->addSpacing(24);
}

void AuthFormScreen::retranslateForm(const AppLocalizations& t, const QString& heading, const QString& subtitle)
{
    heading_->setText(heading);
    subtitle_->setText(subtitle);
    email_->retranslate();
    password_->retranslate();
    applyEyeTooltip(eye_, passwordHidden_, t);
}

bool AuthFormScreen::credentialsPass(const AppLocalizations& t)
{
    // Both rules run before either result is used, so two wrong fields show their errors together.
    const auto emailError = validateEmail(email_->text(), t);
    const auto passwordError = validatePassword(password_->text(), t);
    email_->setErrorText(emailError);
    password_->setErrorText(passwordError);
    return !emailError && !passwordError;
}

}  // namespace zorva
