/*
 * Builds the registration form: optional names and user name of its own, then the e-mail and
 * password fields of the shared form base. On submit it checks the user name here and the
 * credentials in the base, then adds one event to the bloc with blank optional fields left out.
 * The answer arrives in react, which enters the application or shows the failure. Both the back
 * button and the sign-in link return by popping this screen.
 */
#include "app/features/auth/presentation/screens/register_screen.h"

#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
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
    // For example, " Ann " gives "Ann", while three spaces trim to nothing and give none, so the
    // event can tell a missing value from a given one.
    const QString trimmed = text.trimmed();
    // The optional is spelled out because nullopt and a QString have no common type for the
    // conditional operator.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

}  // namespace

// Adds the screen's own fields before addCredentialFields, which puts e-mail and password below
// them. The widgets must exist before finishSetup, as retranslate and setBusy use them unchecked.
RegisterScreen::RegisterScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthFormScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("RegisterScreen"));
    QVBoxLayout* col = column();

    back_ = makeBackButton();
    connect(back_, &QAbstractButton::clicked, this, [this] { pop(); });
    col->addWidget(back_, 0, Qt::AlignLeft);
    col->addSpacing(8);
    addHeading(28);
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

    addCredentialFields();

    create_ = addButton(col, QStringLiteral("createButton"), [this] { submit(); });
    col->addSpacing(8);

    signIn_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    // Pops instead of pushing the sign-in screen, so going back and forth between the two does not
    // pile up screens.
    connect(signIn_, &QAbstractButton::clicked, this, [this] { pop(); });
    col->addWidget(signIn_, 0, Qt::AlignHCenter);

    // The calls form a chain in which the second widget of one is the first of the next: first
    // name, last name, user name, e-mail, password. Keep them in this order, since Qt builds the
    // tab chain call by call.
    setTabOrder(firstName_->edit(), lastName_->edit());
    setTabOrder(lastName_->edit(), username_->edit());
    setTabOrder(username_->edit(), emailField()->edit());
    setTabOrder(emailField()->edit(), passwordField()->edit());
    finishSetup();
}

// Works on the text as typed, without trimming. Both bounds are inclusive: "ab" is too short,
// "abc" passes, "ab!" has the length but fails the pattern, and so does " bob " because of its
// spaces.
std::optional<QString> RegisterScreen::validateUsername(const QString& text, const AppLocalizations& t)
{
    // Static, so the expression is built once and shared by later calls.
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
    // Set even when there is no error, so the message of an earlier try does not stay beside a
    // name that now passes.
    username_->setErrorText(usernameError);
    // Runs before the combined test on purpose: called inside the condition after usernameError,
    // it would be skipped for a bad user name, and the user would see the credential errors only
    // on the next try.
    const bool credentialsOk = credentialsPass(*t);
    if (usernameError || !credentialsOk)
        return;
    // The names have no check of their own; blank ones simply become none. The password is passed
    // on untrimmed.
    bloc().add(RegisterSubmitted{emailField()->text().trimmed(), passwordField()->text(),
                                 trimmedOrNone(firstName_->text()), trimmedOrNone(lastName_->text()),
                                 trimmedOrNone(username_->text())});
}

void RegisterScreen::retranslate()
{
    back_->setToolTip(backTooltip());
    const AppLocalizations* t = texts();
    if (!t)
        return;
    retranslateForm(*t, t->register_(), t->registerSubtitle());
    // These fields belong to this screen and not to the form base, so they are refreshed here
    // besides the call to retranslateForm.
    for (AuthTextField* field : {firstName_, lastName_, username_})
        field->retranslate();
    create_->setText(t->registerCreateAccount());
    signIn_->setText(t->haveAccount() + QLatin1Char(' ') + t->signIn());
}

void RegisterScreen::setBusy(bool busy) { create_->setBusy(busy); }

// Success goes the same way as after a sign-in, because registering leaves the user signed in.
// States other than these two change nothing.
void RegisterScreen::react(const AuthState& state)
{
    if (std::holds_alternative<AuthSuccess>(state))
        postLoginNavigate();
    else if (const auto* failure = std::get_if<AuthFailure>(&state))
        showFailure(failure->message);
}

}  // namespace zorva
