/*
 * Builds the sign-in form on top of the shared form base and turns the answers of the state holder
 * into navigation or an error message. A click on the button or Enter in the password field runs
 * the same submit, which checks the fields and adds one event to the bloc. The outcome comes back
 * separately, as a state given to react. Captions are set in retranslate and not in the
 * constructor, so a language change takes the same path as the first display.
 */
#include "app/features/auth/presentation/screens/login_screen.h"

#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_notice_banner.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

// Creates the widgets from top to bottom in the shared column. finishSetup stays last, because
// retranslate and setBusy use signIn_, forgot_ and register_ without a null check.
LoginScreen::LoginScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthFormScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
    QVBoxLayout* col = column();

    col->addWidget(new BrandRow, 0, Qt::AlignLeft);
    col->addSpacing(18);
    addHeading(30);
    col->addSpacing(28);
    addCredentialFields();

    signIn_ = addButton(col, QStringLiteral("signInButton"), [this] { submit(); });
    col->addSpacing(8);

    forgot_ = new LinkTextButton(&AppColorsExtension::textSecondary, 13);
    forgot_->setObjectName(QStringLiteral("forgotButton"));
    connect(forgot_, &QAbstractButton::clicked, this, [this] { push(QStringLiteral("/auth/forgot-password")); });
    col->addWidget(forgot_, 0, Qt::AlignRight);
    col->addSpacing(4);

    register_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    register_->setObjectName(QStringLiteral("registerButton"));
    connect(register_, &QAbstractButton::clicked, this, [this] { push(QStringLiteral("/auth/register")); });
    col->addWidget(register_, 0, Qt::AlignHCenter);

    // Enter moves from the e-mail to the password, and submits from the password.
    connect(emailField()->edit(), &QLineEdit::returnPressed, this, [this] { passwordField()->edit()->setFocus(); });
    // Goes through submit like the button does, so Enter cannot skip the field checks.
    connect(passwordField()->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });

    setTabOrder(emailField()->edit(), passwordField()->edit());
    finishSetup();
}

void LoginScreen::showSignInNotKept(std::function<void()> onShown)
{
    // Hands over the member function that yields the text, not the text itself, so a notice can be
    // added before any localization is available.
    addNotice(QStringLiteral("signInNotKeptBanner"), &AppLocalizations::loginNotKeptNotice, std::move(onShown));
}

void LoginScreen::showSessionEnded()
{
    // The empty braces make an empty std::function: nobody waits to hear that this notice was
    // shown.
    addNotice(QStringLiteral("sessionEndedBanner"), &AppLocalizations::sessionEndedNotice, {});
}

// The object name is also the key against duplicates: a second call with a name already on the
// screen does nothing, and its onShown is dropped without being run. Notices with different names
// can stand together, the latest on top.
void LoginScreen::addNotice(const QString& name, QString (AppLocalizations::*textOf)() const,
                            std::function<void()> onShown)
{
    if (findChild<AuthNoticeBanner*>(name))
        return;
    auto* notice = new AuthNoticeBanner(textOf, std::move(onShown));
    notice->setObjectName(name);
    // Both inserts go to index 0, so the later one ends up first: the gap goes in, then the notice
    // pushes it down, giving notice, 20 px, old content. Swapped, the gap would sit above the
    // notice.
    column()->insertSpacing(0, 20);
    column()->insertWidget(0, notice);
}

void LoginScreen::submit()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    if (!credentialsPass(*t))
        return;
    // Only the address is trimmed. The password goes out exactly as typed, since spaces may be
    // part of it.
    bloc().add(LoginSubmitted{emailField()->text().trimmed(), passwordField()->text()});
}

void LoginScreen::retranslate()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    retranslateForm(*t, t->login(), t->loginSubtitle());
    signIn_->setText(t->loginSignIn());
    forgot_->setText(t->forgotPassword());
    register_->setText(t->noAccount() + QLatin1Char(' ') + t->createOne());
    // Field errors shown now are re-validated in the new language on the next submit.
}

void LoginScreen::setBusy(bool busy) { signIn_->setBusy(busy); }

// Each state leads to at most one action, and a state not named here changes nothing. The
// challenge token travels with the push because this screen keeps no copy of it.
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
