#pragma once

#include "app/features/mesh/domain/device_cert.h"
#include "app/features/mesh/domain/peer_id.h"
#include "app/features/mesh/domain/user_identity_key.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

namespace zorva {

class Clock;
class ContactKeyStore;
class DeviceKeysApiClient;
class HiveContactKeyStore;

// Fetches contacts' device certificates, checks them and files them: the persistent store keeps
// every accepted certificate and the user id mappings, the in-memory table learns the devices whose
// certificates verified. Also publishes this device's own certificate.
//
// Trust on first use: the first user key accepted for a user id is pinned ("userId:" in the store);
// from then on only certificates under that key are accepted for the id, any other is dropped and
// logged, so a server that swaps a contact's key cannot slip in devices of its own. Legacy
// certificates (no user key) are stored under a placeholder key but never become known devices.
//
// UI thread only. Syncs of different contacts may interleave at their waits; each box write is done
// before the next step. A sync still running when the service is destroyed stops at its next wait.
class DeviceKeySyncService : public QObject {
public:
    static constexpr std::chrono::seconds kOwnCertValidity{2'592'000};  // 30 days
    static constexpr const char* kAlgorithm = "Ed25519";

    DeviceKeySyncService(DeviceKeysApiClient& api, HiveContactKeyStore& store, ContactKeyStore& knownDevices,
                         UserIdentityKey identity, PeerId ownDevice, QString userId, Clock& clock);

    // Fetches and files the contact's certificates. A failed server call reaches the caller with
    // nothing stored; a userPk or signature that is not hexadecimal, or a verified user key that is not
    // 64 digits, ends the sync with its error, keeping what was filed before it.
    QCoro::Task<> fetchContactKeys(QString contactUserId);

    // Signs a certificate for this device (valid for 30 days from now) with the user identity key over
    // the canonical signing text, uploads it and answers it.
    QCoro::Task<DeviceCert> registerOwnDevice();

    // The key legacy certificates are filed under: byte i is the low 8 bits of the id's i-th UTF-16
    // code unit, for the first 32 of them, the rest zeros.
    static PeerId derivePlaceholderUserPk(const QString& userId);

private:
    DeviceKeysApiClient& api_;
    HiveContactKeyStore& store_;
    ContactKeyStore& knownDevices_;
    UserIdentityKey identity_;
    PeerId ownDevice_;
    QString userId_;
    Clock& clock_;
};

}  // namespace zorva
