#include "app/features/auth/presentation/screens/register_screen.h"

#include "app/core/desktop/hover_lift.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zorva {

namespace {

// Trimmed, or none when nothing is left.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

}  // namespace

RegisterScreen::RegisterScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("RegisterScreen"));
    QVBoxLayout* col = column();

    back_ = makeBackButton();
    connect(back_, &QAbstractButton::clicked, this, [this] { pop(); });
    col->addWidget(back_, 0, Qt::AlignLeft);
    col->addSpacing(8);
    heading_ = themedText(TextStyle{28, 700, 1.2, {}}, &AppColorsExtension::textPrimary);
    col->addWidget(heading_);
    col->addSpacing(6);
    subtitle_ = themedText(TextStyle{14, 400, 1.4, {}}, &AppColorsExtension::textSecondary);
    col->addWidget(subtitle_);
    col->addSpacing(24);

    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    firstName_ = new AuthTextField(AuthGlyphs::person, textOf(&AppLocalizations::firstName));
    firstName_->setObjectName(QStringLiteral("firstNameField"));
    lastName_ = new AuthTextField(AuthGlyphs::person, textOf(&AppLocalizations::lastName));
    lastName_->setObjectName(QStringLiteral("lastNameField"));
    names->addWidget(firstName_);
    names->addWidget(lastName_);
    col->addLayout(names);
    col->addSpacing(16);

    username_ = new AuthTextField(AuthGlyphs::alternateEmail, textOf(&AppLocalizations::usernameOptional), nullptr,
                                  QStringLiteral("username"));
    username_->setObjectName(QStringLiteral("usernameField"));
    col->addWidget(username_);
    col->addSpacing(16);

    email_ = makeEmailField();
    col->addWidget(email_);
    col->addSpacing(16);

    const PasswordField password =
        makePasswordField(textOf(&AppLocalizations::password), &passwordHidden_, QStringLiteral("passwordField"));
    password_ = password.field;
    eye_ = password.eye;
    col->addWidget(password_);
    col->addSpacing(24);

    create_ = new LoadingButton({});
    create_->setObjectName(QStringLiteral("createButton"));
    create_->setPressHandler([this] { submit(); });
    col->addWidget(lifted(create_));
    col->addSpacing(8);

    signIn_ = new AuthTextButton(&AppColorsExtension::primary, 14, 600);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    connect(signIn_, &QAbstractButton::clicked, this, [this] { pop(); });
    col->addWidget(signIn_, 0, Qt::AlignHCenter);

    setTabOrder(firstName_->edit(), lastName_->edit());
    setTabOrder(lastName_->edit(), username_->edit());
    setTabOrder(username_->edit(), email_->edit());
    setTabOrder(email_->edit(), password_->edit());
    finishSetup();
}

std::optional<QString> RegisterScreen::validateUsername(const QString& text, const AppLocalizations& t)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]+$"));
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() < 3)
        return t.usernameMinLength();
    if (text.size() > 30)
        return t.usernameMaxLength();
    if (!pattern.match(text).hasMatch())
        return t.usernameInvalid();
    return std::nullopt;
}

void RegisterScreen::submit()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    const auto usernameError = validateUsername(username_->text(), *t);
    const auto emailError = LoginScreen::validateEmail(email_->text(), *t);
    const auto passwordError = LoginScreen::validatePassword(password_->text(), *t);
    username_->setErrorText(usernameError);
    email_->setErrorText(emailError);
    password_->setErrorText(passwordError);
    if (usernameError || emailError || passwordError)
        return;
    bloc().add(RegisterSubmitted{email_->text().trimmed(), password_->text(), trimmedOrNone(firstName_->text()),
                                 trimmedOrNone(lastName_->text()), trimmedOrNone(username_->text())});
}

void RegisterScreen::retranslate()
{
    back_->setToolTip(backTooltip());
    const AppLocalizations* t = texts();
    if (!t)
        return;
    heading_->setText(t->register_());
    subtitle_->setText(t->registerSubtitle());
    for (AuthTextField* field : {firstName_, lastName_, username_, email_, password_})
        field->retranslate();
    applyEyeTooltip(eye_, passwordHidden_, *t);
    create_->setText(t->registerCreateAccount());
    signIn_->setText(t->haveAccount() + QLatin1Char(' ') + t->signIn());
}

void RegisterScreen::setBusy(bool busy) { create_->setBusy(busy); }

void RegisterScreen::react(const AuthState& state)
{
    if (std::holds_alternative<AuthSuccess>(state))
        postLoginNavigate();
    else if (const auto* failure = std::get_if<AuthFailure>(&state))
        showFailure(failure->message);
}

}  // namespace zorva
