#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace zorva {

// A kind of biometric sensor.
enum class BiometricKind { Face, Fingerprint, Iris, Strong, Weak };

// Biometric unlock of the system. The desktop has none (BiometricAuthDesktop).
class BiometricAuthPlatform {
public:
    virtual ~BiometricAuthPlatform() = default;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() = 0;
    // `reason`: the localized prompt.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// No sensor: every question answers no, the list is empty, no prompt is shown.
class BiometricAuthDesktop final : public BiometricAuthPlatform {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override { co_return QList<BiometricKind>{}; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

}  // namespace zorva
