#pragma once

#include "app/features/auth/domain/auth_tokens.h"
#include "app/features/auth/presentation/device_approval/approval_screen.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace zorva {

class AppRouter;
class AuthRemoteDataSource;
class LinkTextButton;
class Clock;
class ClockTimer;
class CodeField;
class GlyphIcon;
class LoadingButton;
class TextBlock;

// What the waiting screen is opened with: the route's extra map, each missing or null entry taking
// its default.
struct DeviceApprovalArgs {
    QString approvalToken;
    int approverCount = 0;
    bool emailAvailable = false;
    int expiresIn = 600;  // seconds

    static DeviceApprovalArgs fromExtra(const QVariant& extra);
};

// The new device waits here until a signed-in device of the account approves the sign-in, or the
// user enters a code mailed to the account's address.
//
// Every 3 s (first at 3 s, without waiting for an earlier poll; failures dropped) it asks for the
// approval's status; every second it counts the window down (m:ss). At 0 both timers stop and the
// view stays; the e-mail code and "Back to sign-in" keep working. "approved" stores the tokens as
// any sign-in does (the user id from the new access token, another account's local data dropped)
// and continues with post-login navigation; "rejected" and "expired" show their view; "claimed"
// only stops the timers. With no device to ask and the e-mail available, the code is requested
// once right after the screen opens. The sixth character of the code checks it; a wrong code shows
// the server's message and empties the field. Timers run on the injected clock and stop with the
// screen.
class DeviceApprovalWaitingScreen : public ApprovalScreen {
    Q_OBJECT
public:
    static constexpr int kPollMs = 3000;
    static constexpr int kTickMs = 1000;
    static constexpr int kCodeLength = 6;

    enum class Outcome { Waiting, Rejected, Expired };

    // Stores the tokens of an approved sign-in.
    using AcceptTokens = std::function<QCoro::Task<>(AuthTokens tokens)>;
    using PostLoginNavigate = std::function<QCoro::Task<>(QWidget* screen)>;

    DeviceApprovalWaitingScreen(AppRouter& router, AuthRemoteDataSource& remote, Clock& clock, DeviceApprovalArgs args,
                                AcceptTokens acceptTokens, PostLoginNavigate postLoginNavigate,
                                QWidget* parent = nullptr);
    ~DeviceApprovalWaitingScreen() override;

    // "m:ss": whole minutes, then the seconds with two digits.
    static QString countdownLabel(int seconds);

    Outcome outcome() const { return outcome_; }
    int secondsLeft() const { return secondsLeft_; }
    bool isCodeStepShown() const { return codeStep_; }
    bool timersRunning() const;
    QString countdownText() const;
    CodeField* codeField() const { return code_; }
    LoadingButton* sendEmailButton() const { return sendEmail_; }
    LoadingButton* verifyButton() const { return verify_; }
    QWidget* spinner() const { return spinner_; }

private:
    void retranslate() override;
    void refresh() override;
    void stopTimers();
    void tick();
    void backToLogin();
    QCoro::Task<> checkStatus();
    QCoro::Task<> handleStatus(QJsonObject answer);
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> submitCode();

    AuthRemoteDataSource& remote_;
    Clock& clock_;
    DeviceApprovalArgs args_;
    AcceptTokens acceptTokens_;
    PostLoginNavigate postLoginNavigate_;

    int secondsLeft_;
    Outcome outcome_ = Outcome::Waiting;
    bool codeStep_ = false;
    std::unique_ptr<ClockTimer> poll_;
    std::unique_ptr<ClockTimer> countdown_;

    TextBlock* title_;
    TextBlock* body_;
    QWidget* spinner_;
    TextBlock* countdownLabel_;
    TextBlock* errorLabel_;
    LoadingButton* sendEmail_;
    QWidget* codeStepBox_;
    TextBlock* enterCode_;
    CodeField* code_;
    LoadingButton* verify_;
    LinkTextButton* back_;
    GlyphIcon* outcomeIcon_;
    TextBlock* outcomeTitle_;
    LoadingButton* outcomeBack_;
};

}  // namespace zorva
