#pragma once

#include "app/features/auth/presentation/widgets/auth_steps_screen.h"

#include <QPointer>

namespace zorva {

class HoverIconButton;
class LinkTextButton;
class CodeField;
class CrossFadeStack;
class LoadingButton;
class ProfileBloc;
class TextBlock;

// "/dashboard/profile/verify-email": the server e-mails a code, the user types it, the profile is
// read again. Two steps: send, then the code.
class VerifyEmailScreen : public AuthStepsScreen {
    Q_OBJECT
public:
    enum Step { SendStep = 0, CodeStep = 1 };
    static constexpr int kMinCodeLength = 4;

    // `email` is only shown; `profile` (may be null) is asked to reload once the address is verified.
    VerifyEmailScreen(AuthBloc& bloc, AuthNavigation navigation, QString email, ProfileBloc* profile,
                      QWidget* parent = nullptr);

    LoadingButton* sendButton() const { return send_; }
    CodeField* codeField() const { return code_; }
    LoadingButton* confirmButton() const { return confirm_; }
    LinkTextButton* resendButton() const { return resend_; }

protected:
    void retranslate() override;
    void setBusy(bool busy) override;
    void react(const AuthState& state) override;

private:
    QWidget* buildSendStep();
    QWidget* buildCodeStep();
    void submit();
    void finish(const QString& message);

    QString email_;
    QPointer<ProfileBloc> profile_;
    TextBlock* sendText_;
    LoadingButton* send_;
    TextBlock* codeText_;
    CodeField* code_;
    LoadingButton* confirm_;
    LinkTextButton* resend_;
};

}  // namespace zorva
