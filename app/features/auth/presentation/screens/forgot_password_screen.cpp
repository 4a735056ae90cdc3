/*
 * Leads the user through resetting a forgotten password in three steps: address, code and new
 * password. The buttons check the input and add events to the bloc; its answers come back through
 * react(), which stores what the next request needs and chooses the step. The address and the
 * reset token are therefore kept from the bloc's states, not read again from the fields. Building
 * the pages leaves most texts empty, and retranslate() fills them in for the current language.
 */
#include "app/features/auth/presentation/screens/forgot_password_screen.h"

#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

// The pages have to be added in the order of the step values, because a step is chosen by its
// position. Each page is built before finishSetup(), as retranslate() and setBusy() use widgets of
// all three without checking for null.
ForgotPasswordScreen::ForgotPasswordScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthStepsScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("ForgotPasswordScreen"));
    addStep(buildEmailStep());
    addStep(buildCodeStep());
    addStep(buildPasswordStep());
    finishSetup();
}

QWidget* ForgotPasswordScreen::buildEmailStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::email);
    emailSubtitle_ = stepText();
    col->addWidget(emailSubtitle_);
    col->addSpacing(24);
    emailField_ = makeEmailField();
    col->addWidget(emailField_);
    col->addSpacing(24);
    send_ = addButton(col, QStringLiteral("sendButton"), [this] { sendCode(); });
    col->addStretch();
    return page;
}

QWidget* ForgotPasswordScreen::buildCodeStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::pin);
    codeSent_ = stepText();
    col->addWidget(codeSent_);
    col->addSpacing(24);
    codeLabel_ = themedText(TextStyle{13, 500, 1.3, {}}, &AppColorsExtension::textSecondary);
    col->addWidget(codeLabel_);
    col->addSpacing(8);
    code_ = new CodeField(QString(), kCodeLength);
    code_->setObjectName(QStringLiteral("codeField"));
    // Sends a complete code without a click. Clearing the field also signals a change, but with
    // length 0 it sends nothing.
    connect(code_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() == kCodeLength)
            bloc().add(ForgotPasswordCodeVerified{email_, text});
    });
    col->addWidget(code_);
    col->addSpacing(24);
    verify_ = addButton(col, QStringLiteral("verifyButton"), [this] { verifyCode(); });
    col->addSpacing(8);
    resend_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    resend_->setObjectName(QStringLiteral("resendButton"));
    // Uses the address the last code was sent to, not the text of the address field, so a resend
    // stays with the address named on this page.
    connect(resend_, &QAbstractButton::clicked, this, [this] {
        code_->clear();
        bloc().add(ForgotPasswordRequested{email_});
    });
    col->addWidget(resend_, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

QWidget* ForgotPasswordScreen::buildPasswordStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::lockReset);
    passwordHeading_ = themedText(TextStyle{22, 700, 1.25, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    col->addWidget(passwordHeading_);
    col->addSpacing(24);

    // Each field has its own hidden flag, passed by address, and retranslate() reads the same
    // flags to word the tooltips.
    const PasswordField newPassword =
        makePasswordField(textOf(&AppLocalizations::newPassword), &newHidden_, QStringLiteral("newPasswordField"));
    newPassword_ = newPassword.field;
    newEye_ = newPassword.eye;
    col->addWidget(newPassword_);
    col->addSpacing(16);
    const PasswordField confirm = makePasswordField(textOf(&AppLocalizations::confirmNewPassword), &confirmHidden_,
                                                    QStringLiteral("confirmField"));
    confirm_ = confirm.field;
    confirmEye_ = confirm.eye;
    col->addWidget(confirm_);
    col->addSpacing(8);
    passwordHint_ = themedText(TextStyle{12, 400, 1.3, {}}, &AppColorsExtension::textSecondary);
    col->addWidget(passwordHint_);
    col->addSpacing(24);
    reset_ = addButton(col, QStringLiteral("resetButton"), [this] { resetPassword(); });
    col->addStretch();
    return page;
}

void ForgotPasswordScreen::sendCode()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    const QString text = emailField_->text();
    std::optional<QString> error;
    if (text.isEmpty())
        error = t->fieldRequired();
    else if (!text.contains(QLatin1Char('@')))
        error = t->invalidEmail();
    // Set in either case, so a valid entry removes the error of an earlier try.
    emailField_->setErrorText(error);
    if (!error)
        bloc().add(ForgotPasswordRequested{text.trimmed()});
}

void ForgotPasswordScreen::verifyCode()
{
    if (code_->text().size() == kCodeLength)
        bloc().add(ForgotPasswordCodeVerified{email_, code_->text()});
}

// An empty field ends the attempt silently. Length is checked before equality, so "abc" and "abd"
// report the length and not the mismatch.
void ForgotPasswordScreen::resetPassword()
{
    const AppLocalizations* t = texts();
    const QString password = newPassword_->text();
    const QString confirmation = confirm_->text();
    if (!t || password.isEmpty() || confirmation.isEmpty())
        return;
    if (password.size() < 8) {
        showFailure(t->passwordMinLength());
        return;
    }
    if (password != confirmation) {
        showFailure(t->passwordMismatch());
        return;
    }
    bloc().add(ForgotPasswordNewPassword{resetToken_, password});
}

void ForgotPasswordScreen::retranslate()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    retranslateHeader(t->forgotPasswordTitle());
    emailSubtitle_->setText(t->forgotPasswordSubtitle());
    emailField_->retranslate();
    send_->setText(t->sendCode());
    // Before a code has been sent email_ is empty; react() sets this text again once the address
    // is known.
    codeSent_->setText(t->resetCodeSent(email_));
    codeLabel_->setText(t->enterResetCode());
    verify_->setText(t->verify());
    resend_->setText(t->resendCode());
    passwordHeading_->setText(t->resetPasswordButton());
    newPassword_->retranslate();
    confirm_->retranslate();
    applyEyeTooltip(newEye_, newHidden_, *t);
    applyEyeTooltip(confirmEye_, confirmHidden_, *t);
    passwordHint_->setText(t->passwordMinLength());
    reset_->setText(t->resetPasswordButton());
}

// Covers the buttons of all steps, as they share one bloc. The fields stay usable, so a code
// completed meanwhile is still sent.
void ForgotPasswordScreen::setBusy(bool busy)
{
    send_->setBusy(busy);
    verify_->setBusy(busy);
    reset_->setBusy(busy);
    resend_->setEnabled(!busy);
}

// A resend brings the same state as the first request and so leaves the code step showing. A
// failure changes no step, which lets the user try again where they are.
void ForgotPasswordScreen::react(const AuthState& state)
{
    if (const auto* sent = std::get_if<PasswordResetCodeSent>(&state)) {
        email_ = sent->email;
        if (const AppLocalizations* t = texts())
            codeSent_->setText(t->resetCodeSent(email_));
        setStep(CodeStep);
    } else if (const auto* verified = std::get_if<PasswordResetCodeVerified>(&state)) {
        // Kept for resetPassword(), which sends it along with the new password.
        resetToken_ = verified->resetToken;
        setStep(PasswordStep);
    } else if (std::holds_alternative<PasswordResetSuccess>(state)) {
        if (const AppLocalizations* t = texts())
            showConfirmation(t->passwordResetSuccess());
        pop();
    } else if (const auto* failure = std::get_if<AuthFailure>(&state)) {
        showFailure(failure->message);
    }
}

}  // namespace zorva
