#include "app/features/auth/presentation/screens/forgot_password_screen.h"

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

namespace {

QVBoxLayout* stepColumn(QWidget* page, char32_t glyph)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new IconBadge(glyph), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    return col;
}

TextBlock* bodyText(Qt::Alignment alignment = Qt::AlignHCenter)
{
    auto* text = new TextBlock({}, TextStyle{15, 400, 1.4, {}}, alignment);
    text->setColor(&AppColorsExtension::textSecondary);
    return text;
}

}  // namespace

ForgotPasswordScreen::ForgotPasswordScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent)
{
    setObjectName(QStringLiteral("ForgotPasswordScreen"));
    QVBoxLayout* col = column();

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    back_ = makeBackButton();
    connect(back_, &QAbstractButton::clicked, this, [this] { onBack(); });
    header->addWidget(back_);
    title_ = new TextBlock({}, TextStyle{18, 600, 1.3, {}});
    title_->setColor(&AppColorsExtension::textPrimary);
    header->addWidget(title_, 1, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(20);

    steps_ = new CrossFadeStack;
    steps_->addPage(buildEmailStep());
    steps_->addPage(buildCodeStep());
    steps_->addPage(buildPasswordStep());
    col->addWidget(steps_);

    finishSetup();
}

QWidget* ForgotPasswordScreen::buildEmailStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::email);
    emailSubtitle_ = bodyText();
    col->addWidget(emailSubtitle_);
    col->addSpacing(24);
    emailField_ = new AuthTextField(AuthGlyphs::email, textOf(&AppLocalizations::email));
    emailField_->setObjectName(QStringLiteral("emailField"));
    emailField_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    col->addWidget(emailField_);
    col->addSpacing(24);
    send_ = new LoadingButton({});
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setPressHandler([this] { sendCode(); });
    col->addWidget(lifted(send_));
    col->addStretch();
    return page;
}

QWidget* ForgotPasswordScreen::buildCodeStep()
{
    auto* page = new QWidget;
    QVBoxLayout* col = stepColumn(page, AuthGlyphs::pin);
    codeSent_ = bodyText();
    col->addWidget(codeSent_);
    col->addSpacing(24);
    codeLabel_ = new TextBlock({}, TextStyle{13, 500, 1.3, {}});
    codeLabel_->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(codeLabel_);
    col->addSpacing(8);
    code_ = new CodeField(QString(), kCodeLength);
    code_->setObjectName(QStringLiteral("codeField"));
    connect(code_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() == kCodeLength)
            bloc().add(ForgotPasswordCodeVerified{email_, text});
    });
    col->addWidget(code_);
    col->addSpacing(24);
    verify_ = new LoadingButton({});
    verify_->setObjectName(QStringLiteral("verifyButton"));
    verify_->setPressHandler([this] { verifyCode(); });
    col->addWidget(lifted(verify_));
    col->addSpacing(8);
    resend_ = new AuthTextButton(&AppColorsExtension::primary, 14, 600);
    resend_->setObjectName(QStringLiteral("resendButton"));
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
    passwordHeading_ = new TextBlock({}, TextStyle{22, 700, 1.25, {}}, Qt::AlignHCenter);
    passwordHeading_->setColor(&AppColorsExtension::textPrimary);
    col->addWidget(passwordHeading_);
    col->addSpacing(24);

    const auto passwordField = [this](std::function<QString()> label, AuthIconButton*& eye, bool* hidden,
                                      const char* name) {
        eye = new AuthIconButton(AuthGlyphs::visibilityOff, &AppColorsExtension::textSecondary, 36);
        eye->setFocusPolicy(Qt::NoFocus);
        auto* field = new AuthTextField(AuthGlyphs::lock, std::move(label), eye);
        field->setObjectName(QString::fromLatin1(name));
        field->edit()->setEchoMode(QLineEdit::Password);
        AuthIconButton* button = eye;
        connect(eye, &QAbstractButton::clicked, this, [this, field, button, hidden] {
            *hidden = !*hidden;
            field->edit()->setEchoMode(*hidden ? QLineEdit::Password : QLineEdit::Normal);
            if (const AppLocalizations* t = texts())
                applyEyeTooltip(button, *hidden, *t);
        });
        return field;
    };
    newPassword_ = passwordField(textOf(&AppLocalizations::newPassword), newEye_, &newHidden_, "newPasswordField");
    col->addWidget(newPassword_);
    col->addSpacing(16);
    confirm_ =
        passwordField(textOf(&AppLocalizations::confirmNewPassword), confirmEye_, &confirmHidden_, "confirmField");
    col->addWidget(confirm_);
    col->addSpacing(8);
    passwordHint_ = new TextBlock({}, TextStyle{12, 400, 1.3, {}});
    passwordHint_->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(passwordHint_);
    col->addSpacing(24);
    reset_ = new LoadingButton({});
    reset_->setObjectName(QStringLiteral("resetButton"));
    reset_->setPressHandler([this] { resetPassword(); });
    col->addWidget(lifted(reset_));
    col->addStretch();
    return page;
}

void ForgotPasswordScreen::setStep(int step)
{
    step_ = step;
    steps_->fadeTo(step);
}

void ForgotPasswordScreen::onBack()
{
    // Texts, the stored address and the reset token stay.
    if (step_ == EmailStep)
        pop();
    else
        setStep(step_ - 1);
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
    emailField_->setErrorText(error);
    if (!error)
        bloc().add(ForgotPasswordRequested{text.trimmed()});
}

void ForgotPasswordScreen::verifyCode()
{
    if (code_->text().size() == kCodeLength)
        bloc().add(ForgotPasswordCodeVerified{email_, code_->text()});
}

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
    back_->setToolTip(backTooltip());
    const AppLocalizations* t = texts();
    if (!t)
        return;
    title_->setText(t->forgotPasswordTitle());
    emailSubtitle_->setText(t->forgotPasswordSubtitle());
    emailField_->retranslate();
    send_->setText(t->sendCode());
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

void ForgotPasswordScreen::setBusy(bool busy)
{
    send_->setBusy(busy);
    verify_->setBusy(busy);
    reset_->setBusy(busy);
    resend_->setEnabled(!busy);
}

void ForgotPasswordScreen::react(const AuthState& state)
{
    if (const auto* sent = std::get_if<PasswordResetCodeSent>(&state)) {
        email_ = sent->email;
        if (const AppLocalizations* t = texts())
            codeSent_->setText(t->resetCodeSent(email_));
        setStep(CodeStep);
    } else if (const auto* verified = std::get_if<PasswordResetCodeVerified>(&state)) {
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
