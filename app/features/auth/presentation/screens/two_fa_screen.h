/*
 * Declares a code screen tied to a single sign-in attempt through the token it is constructed
 * with.
 */
#pragma once

#include "app/features/auth/presentation/widgets/auth_screen.h"

namespace zorva {

class HoverIconButton;
class CodeField;
class LoadingButton;
class TextBlock;

// "/auth/2fa": the six characters of the second factor. The sixth character sends the code.
class TwoFAScreen : public AuthScreen {
    Q_OBJECT
public:
    // Used both for the size of the code field and for the test that sends the code; the two must
    // agree, or a full field would not be sent.
    static constexpr int kCodeLength = 6;

    TwoFAScreen(AuthBloc& bloc, AuthNavigation navigation, QString challengeToken, QWidget* parent = nullptr);

    const QString& challengeToken() const { return challengeToken_; }
    CodeField* codeField() const { return code_; }
    LoadingButton* verifyButton() const { return verify_; }
    HoverIconButton* backButton() const { return back_; }

protected:
    void showEvent(QShowEvent* event) override;
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    void submit();

    // Kept for the life of the screen, so a second try after a wrong code goes out with the same
    // token.
    QString challengeToken_;
    HoverIconButton* back_;
    TextBlock* title_;
    TextBlock* subtitle_;
    CodeField* code_;
    LoadingButton* verify_;
};

}  // namespace zorva
