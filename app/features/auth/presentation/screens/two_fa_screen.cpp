/*
 * Asks for the second factor of a sign-in already begun and sends it together with the challenge
 * token received at construction. The sixth character or the button leads to submit, which lets
 * only a full code through to the bloc. The resulting state comes back to react: it enters the
 * application, goes on to device approval, or shows the failure and empties the field for another
 * try.
 */
#include "app/features/auth/presentation/screens/two_fa_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The 48 px shield in the primary colour.
class ShieldIcon : public QWidget {
public:
    // The box is 8 px larger than the 48 px icon in each direction, which leaves room around it.
    ShieldIcon() { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint, so after a theme change a repaint is enough.
        paintIcon(p, rect(), AuthGlyphs::shield, 48, AppColors::of(this).primary);
    }
};

}  // namespace

TwoFAScreen::TwoFAScreen(AuthBloc& bloc, AuthNavigation navigation, QString challengeToken, QWidget* parent)
    : AuthScreen(bloc, std::move(navigation), parent), challengeToken_(std::move(challengeToken))
{
    setObjectName(QStringLiteral("TwoFAScreen"));
    QVBoxLayout* col = column();

    back_ = makeBackButton();
    connect(back_, &QAbstractButton::clicked, this, [this] { pop(); });
    col->addWidget(back_, 0, Qt::AlignLeft);
    col->addSpacing(8);
    col->addWidget(new ShieldIcon, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    // Created without text; retranslate fills in the title and the subtitle.
    title_ = new TextBlock({}, TextStyle{24, 700, 1.25, {}}, Qt::AlignHCenter);
    title_->setColor(&AppColorsExtension::textPrimary);
    col->addWidget(title_);
    col->addSpacing(8);
    subtitle_ = new TextBlock({}, TextStyle{14, 400, 1.4, {}}, Qt::AlignHCenter);
    subtitle_->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(subtitle_);
    col->addSpacing(28);

    code_ = new CodeField(QStringLiteral("000000"), kCodeLength);
    code_->setObjectName(QStringLiteral("codeField"));
    col->addWidget(code_);
    col->addSpacing(24);
    // textChanged also reports changes made by code and by pasting, so six pasted characters are
    // sent at once. The clear after a failure reports a size of 0 and therefore sends nothing.
    connect(code_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() == kCodeLength)
            submit();
    });

    verify_ = addButton(col, QStringLiteral("verifyButton"), [this] { submit(); });

    finishSetup();
}

void TwoFAScreen::showEvent(QShowEvent* event)
{
    AuthScreen::showEvent(event);
    // Focus given before the screen sits in its window is lost on the way there.
    code_->setFocus();
}

// The length is checked again because the button can be pressed at any time: with "12345" in the
// field the call ends silently, with no event and no message.
void TwoFAScreen::submit()
{
    const QString code = code_->text();
    if (code.size() != kCodeLength)
        return;
    bloc().add(TwoFASubmitted{code, challengeToken_});
}

void TwoFAScreen::retranslate()
{
    back_->setToolTip(backTooltip());
    const AppLocalizations* t = texts();
    if (!t)
        return;
    title_->setText(t->twoFATitle());
    subtitle_->setText(t->twoFASubtitle());
    verify_->setText(t->verify());
}

void TwoFAScreen::setBusy(bool busy) { verify_->setBusy(busy); }

// A correct code may still not be enough, as device approval can follow it. That screen gets its
// data through the push, just as it does from the sign-in screen.
void TwoFAScreen::react(const AuthState& state)
{
    if (std::holds_alternative<AuthSuccess>(state)) {
        postLoginNavigate();
    } else if (const auto* approval = std::get_if<AuthRequiresDeviceApproval>(&state)) {
        push(QStringLiteral("/auth/device-approval"), deviceApprovalExtra(*approval));
    } else if (const auto* failure = std::get_if<AuthFailure>(&state)) {
        showFailure(failure->message);
        // Without this the field would stay full, and the user would have to delete characters
        // before a new sixth one could send the code again.
        code_->clear();
    }
}

}  // namespace zorva
