#pragma once

#include "app/features/auth/presentation/bloc/auth_state.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace zorva {

class AppLocalizations;
class AuthBloc;
class HoverIconButton;
class AuthTextField;
class DesktopAdaptiveScaffold;
class LoadingButton;
class ThemedColor;

// What a signed-out screen needs of the app besides the navigator above it (which pushes and pops
// its pages): the step after a sign-in, and whether the screen's route is the visible one; without
// `isOnTop`, a screen counts as on top while it is shown.
struct AuthNavigation {
    std::function<void(QWidget* screen)> postLoginNavigate;
    std::function<bool(const QWidget* screen)> isOnTop;
};

// The common frame of the account screens: the signed-out scaffold with a card at most 480 wide,
// the one AuthBloc of the app, and the rule that only the screen on top reacts to a new state
// (the screens beneath it observe the same holder but never navigate or show a bar for states an
// upper screen caused). Every state sets the busy flag; texts are set in retranslate(), again on
// every language change.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    AuthBloc& bloc() const { return bloc_; }
    DesktopAdaptiveScaffold* scaffold() const { return scaffold_; }
    bool isOnTop() const;

protected:
    AuthScreen(AuthBloc& bloc, AuthNavigation navigation, QWidget* parent);

    // The card's column; subclasses fill it, then call finishSetup().
    QVBoxLayout* column() const { return column_; }
    void finishSetup();

    virtual void retranslate() = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void react(const AuthState& state) = 0;

    // The texts of the current language; null only outside any localization scope.
    const AppLocalizations* texts() const;
    void showFailure(const QString& message);
    void showConfirmation(const QString& text);

    void push(const QString& location, const QVariantMap& extra = {});
    void pop();
    void postLoginNavigate();

    // Parts every screen builds alike.
    // A filled button named `name`, lifted on hover, added to `column`.
    LoadingButton* addButton(QVBoxLayout* column, const QString& name, std::function<void()> onPress);
    HoverIconButton* makeBackButton();
    // The e-mail field of a form, named "emailField".
    AuthTextField* makeEmailField();
    // A password field, hidden while `*hidden`, with the eye button that toggles it.
    struct PasswordField {
        AuthTextField* field;
        HoverIconButton* eye;
    };
    PasswordField makePasswordField(std::function<QString()> label, bool* hidden, const QString& name);
    static void applyEyeTooltip(HoverIconButton* eye, bool hidden, const AppLocalizations& t);
    QString backTooltip() const;
    // The extra map of "/auth/device-approval".
    static QVariantMap deviceApprovalExtra(const AuthRequiresDeviceApproval& state);
    // A text of the current language read at the moment it is asked for.
    std::function<QString()> textOf(QString (AppLocalizations::*getter)() const) const;

    void changeEvent(QEvent* event) override;

private:
    void onStateChanged();

    AuthBloc& bloc_;
    AuthNavigation navigation_;
    DesktopAdaptiveScaffold* scaffold_;
    QVBoxLayout* column_;
};

}  // namespace zorva
