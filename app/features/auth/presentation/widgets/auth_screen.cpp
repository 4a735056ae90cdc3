/*
 * Builds the frame shared by the account screens and ties it to the bloc. A subclass fills the
 * column in its own constructor and ends with finishSetup(); from then on state changes arrive in
 * onStateChanged() and go out through the setBusy() and react() hooks. Navigation goes through the
 * Navigator above the screen or the AuthNavigation callbacks, and a request is dropped where its
 * target is absent. Field labels are handed over as functions, so a language change only has to
 * read them again.
 */
#include "app/features/auth/presentation/widgets/auth_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/hover_lift.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

AuthScreen::AuthScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent)
    : QWidget(parent), bloc_(bloc), navigation_(std::move(navigation))
{
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    scaffold_ = new DesktopAdaptiveScaffold(content, DesktopAdaptiveScaffold::kSignInWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);
}

// Kept apart from the constructor because retranslate() and setBusy() are pure virtual here and
// can only reach the subclass once its own constructor runs. Call it once, after the widgets those
// hooks touch exist; a second call would connect the signal twice and run react() twice per state.
// A state already present sets the busy flag but is not passed to react().
void AuthScreen::finishSetup()
{
    retranslate();
    setBusy(bloc_.isLoading());
    connect(&bloc_, &BlocBase::stateChanged, this, &AuthScreen::onStateChanged);
}

bool AuthScreen::isOnTop() const { return navigation_.isOnTop ? navigation_.isOnTop(this) : isVisible(); }

void AuthScreen::onStateChanged()
{
    // The busy flag is set even on a covered screen, so its controls are right when it comes back
    // on top.
    setBusy(bloc_.isLoading());
    if (isOnTop())
        react(bloc_.state());
}

const AppLocalizations* AuthScreen::texts() const { return AppLocalizations::of(this); }

void AuthScreen::showFailure(const QString& message)
{
    TransientBar::show(this, localizedErrorMessage(this, message), &AppColorsExtension::error);
}

void AuthScreen::showConfirmation(const QString& text) { TransientBar::show(this, text, &AppColorsExtension::primary); }

void AuthScreen::push(const QString& location, const QVariantMap& extra)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(location, extra);
}

void AuthScreen::pop()
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

void AuthScreen::postLoginNavigate()
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (navigation_.postLoginNavigate)
        navigation_.postLoginNavigate(this);
}

// Copies the state's values into a map, so the pushed page does not depend on the state object.
// The keys are a contract with the page that reads them.
QVariantMap AuthScreen::deviceApprovalExtra(const AuthRequiresDeviceApproval& state)
{
    return {{QStringLiteral("approvalToken"), state.approvalToken},
            {QStringLiteral("approverCount"), state.approverCount},
            {QStringLiteral("emailAvailable"), state.emailAvailable},
            {QStringLiteral("expiresIn"), state.expiresIn}};
}

LoadingButton* AuthScreen::addButton(QVBoxLayout* column, const QString& name, std::function<void()> onPress)
{
    auto* button = new LoadingButton({});
    button->setObjectName(name);
    button->setPressHandler(std::move(onPress));
    // The column holds the HoverLift around the button, while the caller gets the button itself.
    column->addWidget(new HoverLift(button, &AppColorsExtension::primary));
    return button;
}

HoverIconButton* AuthScreen::makeBackButton()
{
    auto* back = new HoverIconButton(AuthGlyphs::arrowBack, &AppColorsExtension::textPrimary, 40);
    back->setObjectName(QStringLiteral("backButton"));
    return back;
}

QString AuthScreen::backTooltip() const
{
    // The toolkit's own word for going back, in the language of its installed translations.
    return QCoreApplication::translate("QFileDialog", "Back");
}

AuthTextField* AuthScreen::makeEmailField()
{
    auto* field = new AuthTextField(AuthGlyphs::email, textOf(&AppLocalizations::email));
    field->setObjectName(QStringLiteral("emailField"));
    // These are hints for input methods such as on-screen keyboards; they do not validate what is
    // typed.
    field->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    return field;
}

// The click handler keeps the `hidden` pointer, so the flag must live as long as the screen. It
// must also start as true, because the field starts masked whatever the flag says: the first click
// then turns true into false and shows the text.
AuthScreen::PasswordField AuthScreen::makePasswordField(std::function<QString()> label, bool* hidden,
                                                        const QString& name)
{
    auto* eye = new HoverIconButton(AuthGlyphs::visibilityOff, &AppColorsExtension::textSecondary, 36);
    eye->setObjectName(QStringLiteral("eyeButton"));
    // Without focus the eye stays out of the Tab order, and a click on it leaves the cursor in the
    // field.
    eye->setFocusPolicy(Qt::NoFocus);
    auto* field = new AuthTextField(AuthGlyphs::lock, std::move(label), eye);
    field->setObjectName(name);
    field->edit()->setEchoMode(QLineEdit::Password);
    connect(eye, &QAbstractButton::clicked, this, [this, field, hidden, eye] {
        *hidden = !*hidden;
        field->edit()->setEchoMode(*hidden ? QLineEdit::Password : QLineEdit::Normal);
        if (const AppLocalizations* t = texts())
            applyEyeTooltip(eye, *hidden, *t);
    });
    return {field, eye};
}

void AuthScreen::applyEyeTooltip(HoverIconButton* eye, bool hidden, const AppLocalizations& t)
{
    // The glyph shows the present state and the tooltip names what a click will do: a hidden
    // password has the visibilityOff glyph and the "show password" text.
    eye->setGlyph(hidden ? AuthGlyphs::visibilityOff : AuthGlyphs::visibility);
    eye->setToolTip(hidden ? t.showPassword() : t.hidePassword());
    eye->setAccessibleName(eye->toolTip());
}

// The returned function looks the texts up on each call, and gives an empty string outside a
// localization scope. It captures the screen, so it must not be called after the screen is gone.
std::function<QString()> AuthScreen::textOf(QString (AppLocalizations::*getter)() const) const
{
    return [this, getter] {
        const AppLocalizations* t = texts();
        return t ? (t->*getter)() : QString();
    };
}

void AuthScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
