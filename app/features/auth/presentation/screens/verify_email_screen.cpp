/*
 * Confirms an e-mail address in two pages: one asks for a code to be sent, the other takes the
 * code. The buttons only add events to the bloc; moving to the second page or leaving the screen
 * waits for the state that react receives. Both ways to a verified address, a code accepted now or
 * an address verified before, end in finish.
 */
#include "app/features/auth/presentation/screens/verify_email_screen.h"

#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

VerifyEmailScreen::VerifyEmailScreen(AuthBloc& bloc, AuthNavigation navigation, QString email, ProfileBloc* profile,
                                     QWidget* parent)
    : AuthStepsScreen(bloc, std::move(navigation), parent), email_(std::move(email)), profile_(profile)
{
    setObjectName(QStringLiteral("VerifyEmailScreen"));
    // The pages are added in the order of the Step enum, so that CodeStep names the second one.
    // Both are built before finishSetup, since retranslate and setBusy touch the widgets of both
    // pages, whichever is showing.
    addStep(buildSendStep());
    addStep(buildCodeStep());
    finishSetup();
}

QWidget* VerifyEmailScreen::buildSendStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::unreadMail);
    sendText_ = stepText();
    col->addWidget(sendText_);
    col->addSpacing(24);
    // The request carries no address: email_ serves only the texts on the screen.
    send_ = addButton(col, QStringLiteral("sendButton"), [this] { bloc().add(EmailVerifySendRequested{}); });
    col->addStretch();
    return page;
}

QWidget* VerifyEmailScreen::buildCodeStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::pin);
    codeText_ = stepText();
    col->addWidget(codeText_);
    col->addSpacing(24);
    // The field is made for six characters, but submit already accepts kMinCodeLength, so reaching
    // the full length does not send anything here; Enter or the button does.
    code_ = new CodeField(QStringLiteral("••••••"), 6);
    code_->setObjectName(QStringLiteral("codeField"));
    // These are hints for on-screen keyboards and do not filter the input, so letters can still be
    // entered.
    code_->edit()->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    connect(code_->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    col->addWidget(code_);
    col->addSpacing(24);
    confirm_ = addButton(col, QStringLiteral("confirmButton"), [this] { submit(); });
    col->addSpacing(8);
    resend_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    resend_->setObjectName(QStringLiteral("resendButton"));
    // Sends the same event as the first page, so its answer asks for CodeStep again while that
    // page is already showing.
    connect(resend_, &QAbstractButton::clicked, this, [this] { bloc().add(EmailVerifySendRequested{}); });
    col->addWidget(resend_, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

// Measures the length after trimming: " 123 " counts as 3 and is ignored without a message, while
// "1234" is sent.
void VerifyEmailScreen::submit()
{
    const QString code = code_->text().trimmed();
    if (code.size() >= kMinCodeLength)
        bloc().add(EmailVerifySubmitted{code});
}

// Leaves the screen after success. The profile is asked to reload first, and pop comes last so
// that nothing here runs after the screen has been told to go.
void VerifyEmailScreen::finish(const QString& message)
{
    showConfirmation(message);
    // A QPointer turns null when its object is destroyed, so this covers both a profile that was
    // not given and one that is gone by now.
    if (profile_)
        profile_->add(ProfileLoadRequested{});
    pop();
}

void VerifyEmailScreen::retranslate()
{
    const AppLocalizations* t = texts();
    if (!t)
        return;
    retranslateHeader(t->verifyEmailTitle());
    sendText_->setText(t->verifyEmailSubtitle(email_));
    send_->setText(t->verifyEmailSendCode());
    codeText_->setText(t->verifyEmailCodeSent(email_));
    confirm_->setText(t->verifyEmailConfirm());
    resend_->setText(t->verifyEmailResend());
}

// Sets both pages without asking which one is showing. The resend link is disabled instead, so a
// second code cannot be requested by it during a request.
void VerifyEmailScreen::setBusy(bool busy)
{
    send_->setBusy(busy);
    confirm_->setBusy(busy);
    resend_->setEnabled(!busy);
}

void VerifyEmailScreen::react(const AuthState& state)
{
    const AppLocalizations* t = texts();
    if (const auto* sent = std::get_if<EmailVerifyCodeSent>(&state)) {
        // An address that is already verified needs no code, so that answer skips the second page
        // and ends the screen.
        if (!sent->alreadyVerified)
            setStep(CodeStep);
        else if (t)
            finish(t->verifyEmailAlreadyVerified());
    } else if (std::holds_alternative<EmailVerifySuccess>(state)) {
        if (t)
            finish(t->verifyEmailSuccess());
    } else if (const auto* failure = std::get_if<AuthFailure>(&state)) {
        showFailure(failure->message);
    }
}

}  // namespace zorva
