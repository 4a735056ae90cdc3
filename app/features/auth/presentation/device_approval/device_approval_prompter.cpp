/*
 * Takes the decoded events about approval requests and turns a request into an opened screen, then
 * a notification. An id moves through sets: checking_ while the account is read, prompted_ once it
 * is brought up, and settled_ from the server's word onward. prompt() suspends twice, so it
 * updates these sets before it waits and looks at them again afterwards. The payload kept in
 * prompted_ is the handle by which onSettled() withdraws the notification.
 */
#include "app/features/auth/presentation/device_approval/device_approval_prompter.h"

#include "app/core/router/route_paths.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/data/device_approval_events.h"
#include "app/features/auth/presentation/device_approval/device_approval_request_screen.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

namespace {

const QString kPromptTag = QStringLiteral("[device-approval]");

QString requestQuery(const DeviceApprovalRequest& request)
{
    // The id goes in even when empty and comes first, so a payload starts with
    // "device-approval:approvalId=".
    QList<QPair<QString, QString>> pairs{{QStringLiteral("approvalId"), request.approvalId}};
    const std::pair<const char*, QString> details[] = {
        {"deviceInfo", request.deviceInfo}, {"ip", request.ip}, {"location", request.location}};
    for (const auto& [key, value] : details)
        if (!value.isEmpty())
            pairs.append({QString::fromLatin1(key), value});
    return buildQuery(pairs);
}

}  // namespace

DeviceApprovalPrompter::DeviceApprovalPrompter(DeviceApprovalEvents& events, Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps))
{
    connect(&events, &DeviceApprovalEvents::requested, this,
            [this](const DeviceApprovalRequest& request) { startDetached(prompt(request), kPromptTag); });
    connect(&events, &DeviceApprovalEvents::settled, this,
            [this](const DeviceApprovalSettled& settled) { onSettled(settled); });
}

DeviceApprovalPrompter::~DeviceApprovalPrompter() = default;

QString DeviceApprovalPrompter::requestLocation(const DeviceApprovalRequest& request)
{
    return QString::fromLatin1(routes::kDeviceApprovalRequest) + QLatin1Char('?') + requestQuery(request);
}

QString DeviceApprovalPrompter::notificationPayload(const DeviceApprovalRequest& request)
{
    return QString::fromLatin1(kNotificationKind) + QLatin1Char(':') + requestQuery(request);
}

QCoro::Task<> DeviceApprovalPrompter::prompt(DeviceApprovalRequest request)
{
    const QString id = request.approvalId;
    // A repeat is dropped both while the account is being read and after the prompt.
    if (prompted_.contains(id) || checking_.contains(id))
        co_return;
    if (settled_.contains(id) || request.expiresIn <= 0) {
        qCInfo(lcAuth).noquote() << kPromptTag << "a request that no longer waits was not shown";
        co_return;
    }
    checking_.insert(id);
    // The prompter may be destroyed while the coroutine waits; no member is touched after the wait
    // until this pointer has been checked.
    QPointer<DeviceApprovalPrompter> self(this);
    std::optional<QString> account;
    try {
        account = co_await deps_.signedInAccount();
    } catch (const std::exception& caught) {
        // The account stays empty here, so the request is refused below like one for another
        // account.
        logHandled(lcAuth, kPromptTag + QStringLiteral(" the signed-in account is not known"), caught);
    }
    if (!self)
        co_return;
    // Removed before the verdict, so a refused request can be tried again when it is repeated.
    checking_.remove(id);
    if (!account || *account != request.userId) {
        qCWarning(lcAuth).noquote() << kPromptTag << "a request for another account was not shown";
        co_return;
    }
    // It may have been settled while the account was read.
    if (settled_.contains(id)) {
        qCInfo(lcAuth).noquote() << kPromptTag << "a request that no longer waits was not shown";
        co_return;
    }
    const QString payload = notificationPayload(request);
    // Recorded before anything is shown: a settle that arrives while notify() is still running
    // finds the payload to withdraw.
    prompted_.insert(id, payload);
    deps_.open(requestLocation(request));

    const AppLocalizations* t = deps_.texts ? deps_.texts() : nullptr;
    if (!t || !deps_.notify)
        co_return;
    const QString body = deviceApprovalQuestion(request.deviceInfo, *t);
    try {
        co_await deps_.notify(t->deviceApprovalSheetTitle(), body, payload);
    } catch (const std::exception& caught) {
        logHandled(lcAuth, kPromptTag + QStringLiteral(" the notification was not shown"), caught);
    }
}

void DeviceApprovalPrompter::onSettled(const DeviceApprovalSettled& settled)
{
    // Kept for ids never prompted too, so a request announced after its settle is refused.
    settled_.insert(settled.approvalId);
    const auto shown = prompted_.constFind(settled.approvalId);
    if (shown != prompted_.cend() && deps_.withdraw)
        startDetached(deps_.withdraw(*shown), kPromptTag);
}

}  // namespace zorva
