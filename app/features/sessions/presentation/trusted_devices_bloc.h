#pragma once

#include "app/core/bloc/bloc.h"

#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

class TrustedDevicesRemoteDataSource;

struct TrustedDevicesLoadRequested {
    bool operator==(const TrustedDevicesLoadRequested&) const = default;
};
struct TrustedDevicesApprovalChanged {
    bool value = false;
    bool operator==(const TrustedDevicesApprovalChanged&) const = default;
};
struct TrustedDeviceRevokeRequested {
    QString id;
    bool operator==(const TrustedDeviceRevokeRequested&) const = default;
};
using TrustedDevicesEvent =
    std::variant<TrustedDevicesLoadRequested, TrustedDevicesApprovalChanged, TrustedDeviceRevokeRequested>;

struct TrustedDevicesState {
    bool loading = true;
    // Whether a sign-in on an unfamiliar device waits for approval.
    bool approval = false;
    bool saving = false;
    // The device records of the last load that succeeded, each an object.
    QJsonArray devices;
    // An ApiException message or "error.general"; kept until the next load.
    std::optional<QString> error;
    bool operator==(const TrustedDevicesState&) const = default;
};

// The trusted devices page: loads the device list and then the profile, one after the other; a
// change of the setting shows at once, is saved, and goes back when saving fails; a revocation
// reloads both once it succeeds. One holder per page.
class TrustedDevicesBloc final : public Bloc<TrustedDevicesEvent, TrustedDevicesState> {
    Q_OBJECT
public:
    explicit TrustedDevicesBloc(std::shared_ptr<TrustedDevicesRemoteDataSource> remote, QObject* parent = nullptr);

private:
    QCoro::Task<> onLoad(const TrustedDevicesLoadRequested& event);
    QCoro::Task<> onApproval(const TrustedDevicesApprovalChanged& event);
    QCoro::Task<> onRevoke(const TrustedDeviceRevokeRequested& event);

    std::shared_ptr<TrustedDevicesRemoteDataSource> remote_;
};

}  // namespace zorva
