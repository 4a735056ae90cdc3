#include "app/features/auth/presentation/screens/login_screen.h"

#include "app/core/desktop/hover_lift.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

LoginScreen::LoginScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
    QVBoxLayout* col = column();

    col->addWidget(new BrandRow, 0, Qt::AlignLeft);
    col->addSpacing(18);
    heading_ = themedText(TextStyle{30, 700, 1.2, {}}, &AppColorsExtension::textPrimary);
    col->addWidget(heading_);
    col->addSpacing(6);
    subtitle_ = themedText(TextStyle{14, 400, 1.4, {}}, &AppColorsExtension::textSecondary);
    col->addWidget(subtitle_);
    col->addSpacing(28);

    email_ = makeEmailField();
    col->addWidget(email_);
    col->addSpacing(16);

    const PasswordField password =
        makePasswordField(textOf(&AppLocalizations::password), &passwordHidden_, QStringLiteral("passwordField"));
    password_ = password.field;
    eye_ = password.eye;
    col->addWidget(password_);
    col->addSpacing(24);

    signIn_ = new LoadingButton({});
    signIn_->setObjectName(QStringLiteral("signInButton"));
    signIn_->setPressHandler([this] { submit(); });
    col->addWidget(lifted(signIn_));
    col->addSpacing(8);

    forgot_ = new AuthTextButton(&AppColorsExtension::textSecondary, 13);
    forgot_->setObjectName(QStringLiteral("forgotButton"));
    connect(forgot_, &QAbstractButton::clicked, this, [this] { push(QStringLiteral("/auth/forgot-password")); });
    col->addWidget(forgot_, 0, Qt::AlignRight);
    col->addSpacing(4);

    register_ = new AuthTextButton(&AppColorsExtension::primary, 14, 600);
    register_->setObjectName(QStringLiteral("registerButton"));
    connect(register_, &QAbstractButton::clicked, this, [this] { push(QStringLiteral("/auth/register")); });
    col->addWidget(register_, 0, Qt::AlignHCenter);

    // Enter moves from the e-mail to the password, and submits from the password.
    connect(email_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
    connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });

    setTabOrder(email_->edit(), password_->edit());
    finishSetup();
}

std::optional<QString> LoginScreen::validateEmail(const QString& text, const AppLocalizations& t)
{
    if (text.isEmpty())
        return t.emailRequired();
    if (!text.contains(QLatin1Char('@')))
        return t.emailInvalid();
    return std::nullopt;
}

std::optional<QString> LoginScreen::validatePassword(const QString& text, const AppLocalizations& t)
{
    if (text.isEmpty())
        return t.passwordRequired();
    if (text.size() < 8)
        return t.passwordMinLength();
    return std::nullopt;
}

void LoginScreen::submit()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    const auto emailError = validateEmail(email_->text(), *t);
    const auto passwordError = validatePassword(password_->text(), *t);
    email_->setErrorText(emailError);
    password_->setErrorText(passwordError);
    if (emailError || passwordError)
        return;
    bloc().add(LoginSubmitted{email_->text().trimmed(), password_->text()});
}

void LoginScreen::retranslate()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    heading_->setText(t->login());
    subtitle_->setText(t->loginSubtitle());
    email_->retranslate();
    password_->retranslate();
    applyEyeTooltip(eye_, passwordHidden_, *t);
    signIn_->setText(t->loginSignIn());
    forgot_->setText(t->forgotPassword());
    register_->setText(t->noAccount() + QLatin1Char(' ') + t->createOne());
    // Field errors shown now are re-validated in the new language on the next submit.
}

void LoginScreen::setBusy(bool busy) { signIn_->setBusy(busy); }

void LoginScreen::react(const AuthState& state)
{
    if (std::holds_alternative<AuthSuccess>(state)) {
        postLoginNavigate();
    } else if (const auto* twoFA = std::get_if<AuthRequires2FA>(&state)) {
        push(QStringLiteral("/auth/2fa"),
             {{QStringLiteral("email"), twoFA->email}, {QStringLiteral("challengeToken"), twoFA->challengeToken}});
    } else if (const auto* approval = std::get_if<AuthRequiresDeviceApproval>(&state)) {
        push(QStringLiteral("/auth/device-approval"), deviceApprovalExtra(*approval));
    } else if (const auto* failure = std::get_if<AuthFailure>(&state)) {
        showFailure(failure->message);
    }
}

}  // namespace zorva
