#pragma once

#include "app/features/auth/presentation/device_approval/approval_screen.h"

#include <QCoroTask>

namespace zorva {

class AppLocalizations;

// The question a signed-in device is asked about a new sign-in: it names the device that asks
// (by its name, not its raw description) when the request carries one.
QString deviceApprovalQuestion(const QString& deviceInfo, const AppLocalizations& texts);

class ActionButton;
class AppRouter;
class AuthRemoteDataSource;
class LoadingButton;
class TextBlock;

// The signed-in device's answer to a sign-in from a new device: who is signing in (the device,
// place and address, each line only when given; marked as unverified when they came from a link
// alone rather than from the server's own request), then "This wasn't me" (reject) or "Yes, allow" (approve). A failed
// answer shows its message and can be repeated; a successful one leaves only the result and a
// close button. The route reaches it only for a signed-in, unlocked session.
class DeviceApprovalRequestScreen : public ApprovalScreen {
    Q_OBJECT
public:
    struct Details {
        QString approvalId;
        QString deviceInfo;
        QString ip;
        QString location;
        // The details came from the server's request to this account, not from a link.
        bool fromServer = false;
    };

    DeviceApprovalRequestScreen(AppRouter& router, AuthRemoteDataSource& remote, Details details,
                                QWidget* parent = nullptr);
    ~DeviceApprovalRequestScreen() override;

    QString resultText() const { return result_; }
    bool showsResult() const { return showsOutcome(); }
    int detailLineCount() const;
    QWidget* unverifiedMark() const { return unverified_; }
    ActionButton* denyButton() const { return deny_; }
    ActionButton* allowButton() const { return allow_; }
    LoadingButton* closeButton() const { return close_; }

private:
    void retranslate() override;
    void refresh() override;
    QCoro::Task<> respond(bool approve);
    void leave();

    AuthRemoteDataSource& remote_;
    Details details_;
    QString result_;

    TextBlock* title_;
    TextBlock* body_;
    QWidget* detailBox_;
    QWidget* unverified_;
    TextBlock* unverifiedText_;
    TextBlock* errorLabel_;
    ActionButton* deny_;
    ActionButton* allow_;
    TextBlock* resultLabel_;
    TextBlock* deviceLine_ = nullptr;
    LoadingButton* close_;
};

}  // namespace zorva
