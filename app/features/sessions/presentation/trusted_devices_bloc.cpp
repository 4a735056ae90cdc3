/*
 * Keeps the device list and the approval setting in step with the server. Each handler copies the
 * current state, changes it and emits it, before and after its requests as needed. A load fills
 * both values together, an approval change shows first and is undone on failure, and a successful
 * revocation runs a load. Any of them can set the error; only the start of a load clears it.
 */
#include "app/features/sessions/presentation/trusted_devices_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/sessions/data/trusted_devices_remote_data_source.h"

#include <QLoggingCategory>

namespace zorva {

Q_LOGGING_CATEGORY(lcTrustedDevices, "zorva.sessions")

TrustedDevicesBloc::TrustedDevicesBloc(std::shared_ptr<TrustedDevicesRemoteDataSource> remote, QObject* parent)
    : Bloc(TrustedDevicesState{}, QStringLiteral("[TrustedDevicesBloc]"), parent), remote_(std::move(remote))
{
    on<TrustedDevicesLoadRequested>(&TrustedDevicesBloc::onLoad);
    on<TrustedDevicesApprovalChanged>(&TrustedDevicesBloc::onApproval);
    on<TrustedDeviceRevokeRequested>(&TrustedDevicesBloc::onRevoke);
}

QCoro::Task<> TrustedDevicesBloc::onLoad(const TrustedDevicesLoadRequested&)
{
    TrustedDevicesState next = state();
    next.loading = true;
    next.error.reset();
    emitState(next);
    std::optional<QString> failure;
    QJsonArray devices;
    QJsonObject profile;
    try {
        // Both answers are needed: if either request fails, neither value is replaced.
        devices = co_await guarded(remote_->listDevices());
        profile = co_await guarded(remote_->getProfile());
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // An answer of the wrong shape: the same as any failed load, not an endless spinner.
        failure = QStringLiteral("error.general");
    }
    // One element that is not an object rejects the whole list, so rows can rely on objects.
    for (const QJsonValue& element : devices)
        if (!failure && !element.isObject())
            failure = QStringLiteral("error.general");
    // Read again, since other events may have changed the state during the requests.
    next = state();
    next.loading = false;
    if (failure) {
        next.error = failure;
    } else {
        next.devices = devices;
        const QJsonValue approval = profile.value(QStringLiteral("newDeviceApproval"));
        next.approval = approval.isBool() && approval.toBool();
    }
    emitState(next);
}

QCoro::Task<> TrustedDevicesBloc::onApproval(const TrustedDevicesApprovalChanged& event)
{
    // Copied before the first suspension, so the rollback does not need the event.
    const bool value = event.value;
    TrustedDevicesState next = state();
    next.approval = value;
    next.saving = true;
    emitState(next);
    std::optional<QString> failure;
    try {
        co_await guarded(remote_->setDeviceApproval(value));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const JsonDecodeError& caught) {
        logHandled(lcTrustedDevices, QStringLiteral("[TrustedDevices] answer of another shape ignored"), caught);
        // The server took the change; only its answer, which nothing reads, had another shape.
    }
    next = state();
    next.saving = false;
    if (failure) {
        // The previous position is taken to be the opposite of the requested one.
        next.approval = !value;
        next.error = failure;
    }
    emitState(next);
}

QCoro::Task<> TrustedDevicesBloc::onRevoke(const TrustedDeviceRevokeRequested& event)
{
    try {
        co_await guarded(remote_->revokeDevice(event.id));
    } catch (const ApiException& e) {
        // Only the error changes; the list stays and no load follows.
        TrustedDevicesState next = state();
        next.error = e.message();
        emitState(next);
        co_return;
    }
    // A named local, because onLoad takes a reference and this one lives until it has finished.
    const TrustedDevicesLoadRequested reload;
    co_await onLoad(reload);
}

}  // namespace zorva
