#pragma once

#include "app/features/auth/domain/device_approval_notice.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

class AppLocalizations;
class DeviceApprovalEvents;

// Puts a sign-in that waits for this device's answer in front of the user: for each request of the
// signed-in account it opens the approver's screen over what is shown and shows a desktop
// notification whose click opens the same screen. It lives as long as the account's scope.
//
// Guarantees:
// - A request is brought up at most once. One for another account, one whose window has ended,
//   and one the server already said was settled are never brought up; they are logged without
//   their details.
// - A settle of a request already brought up withdraws its notification; the screen, if open, stays
//   (its answer then fails with the server's message).
// - A notification that cannot be shown is logged; the screen opens all the same.
// UI thread only.
class DeviceApprovalPrompter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The account this device is signed in to, none when signed out.
        std::function<QCoro::Task<std::optional<QString>>()> signedInAccount;
        // Opens the approver's screen at `location`, its details vouched for by the server.
        std::function<void(const QString& location)> open;
        // Shows a desktop notification; its click leads where NotificationRouting takes `payload`.
        std::function<QCoro::Task<>(QString title, QString body, QString payload)> notify;
        // Withdraws the notification shown with `payload`.
        std::function<QCoro::Task<>(QString payload)> withdraw;
        // The texts in the language of the moment; none before the view has one.
        std::function<const AppLocalizations*()> texts;
    };

    static constexpr const char* kNotificationKind = "device-approval";

    DeviceApprovalPrompter(DeviceApprovalEvents& events, Dependencies deps, QObject* parent = nullptr);
    ~DeviceApprovalPrompter() override;

    // "/auth/device-approval-request?approvalId=..." with the details that are not empty, each value
    // escaped.
    static QString requestLocation(const DeviceApprovalRequest& request);
    // "device-approval:" and the same query.
    static QString notificationPayload(const DeviceApprovalRequest& request);

    bool hasPrompted(const QString& approvalId) const { return prompted_.contains(approvalId); }

private:
    QCoro::Task<> prompt(DeviceApprovalRequest request);
    void onSettled(const DeviceApprovalSettled& settled);

    Dependencies deps_;
    // Approval id -> the payload of its notification.
    QHash<QString, QString> prompted_;
    QSet<QString> settled_;
    // Requests whose account is being checked; a repeat meanwhile is the same request.
    QSet<QString> checking_;
};

}  // namespace zorva
