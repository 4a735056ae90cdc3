/*
 * Pulls a contact's signed device certificates from the server, checks them one at a time and
 * files what passes; in the other direction it signs and uploads a certificate for this device. A
 * fetched certificate goes through an id and expiry check, a signature check and a comparison with
 * the pinned user key, then into the persistent store and after that into the in-memory table. One
 * without a user key leaves this path after the first check and is filed under a placeholder. The
 * user id mapping is written last, and the pin comparison of later certificates reads it.
 */
#include "app/features/mesh/data/device_key_sync_service.h"

#include "app/core/utils/clock.h"
#include "app/features/mesh/data/device_keys_api_client.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/domain/cert_signer.h"
#include "app/features/mesh/domain/contact_key_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <exception>

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcMeshSync, "zorva.mesh.sync")

// How log lines name a key from a certificate: its first 12 characters, never the whole text.
QString keyPrefix(const QString& key) { return key.left(12) + QStringLiteral("..."); }

}  // namespace

DeviceKeySyncService::DeviceKeySyncService(DeviceKeysApiClient& api, HiveContactKeyStore& store,
                                           ContactKeyStore& knownDevices, UserIdentityKey identity, PeerId ownDevice,
                                           QString userId, Clock& clock)
    : api_(api), store_(store), knownDevices_(knownDevices), identity_(std::move(identity)),
      ownDevice_(std::move(ownDevice)), userId_(std::move(userId)), clock_(clock)
{
}

QCoro::Task<> DeviceKeySyncService::fetchContactKeys(QString contactUserId)
{
    const QString head = QStringLiteral("[mesh-sync] fetchContactKeys(") + contactUserId + QStringLiteral(")");
    qCInfo(lcMeshSync).noquote() << head + QStringLiteral(" — START");
    QPointer<DeviceKeySyncService> self(this);
    // Started outside the co_await: GCC 12 destroys a temporary built inside one twice.
    QCoro::Task<std::vector<DeviceCert>> fetching = api_.getContactKeys(contactUserId);
    const std::vector<DeviceCert> certs = co_await std::move(fetching);
    // Only locals and parameters may be used between the wait and this check: store_, clock_ and
    // the other members belong to an object that may be gone by now.
    if (!self)
        co_return;
    qCInfo(lcMeshSync).noquote() << head + QStringLiteral(" — server returned ") + QString::number(certs.size())
            + QStringLiteral(" cert(s)");
    if (certs.empty()) {
        qCInfo(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] no keys for ") + contactUserId;
        co_return;
    }

    // Read once, after the answer has arrived, so the whole batch is judged against one moment and
    // the time spent waiting counts.
    const std::int64_t nowMs = clock_.now().millisecondsSinceEpoch();
    int verified = 0;
    int legacy = 0;
    // User keys whose mapping this run has already tried to write, so several devices under one
    // key cause a single write.
    QSet<QString> mappedKeys;
    for (const DeviceCert& cert : certs) {
        // A certificate that ends exactly at nowMs is already too old. The id comparison is
        // case-sensitive, and neither skip is logged or counted.
        if (cert.userId != contactUserId || cert.validUntilEpochMs <= nowMs)
            continue;
        if (!cert.userPk) {
            store_.addContactCerts({cert}, derivePlaceholderUserPk(contactUserId));
            ++legacy;
            continue;
        }
        // The signature is checked with the key carried in the certificate itself, so passing
        // proves only that the owner of that key signed it. Whether the key is the contact's is
        // decided by the pin below.
        if (!CertSigner::verifyWithEmbeddedUserPk(cert)) {
            qCWarning(lcMeshSync).noquote()
                << QStringLiteral("[mesh-sync] dropping cert with bad signature devicePk=") + keyPrefix(cert.devicePk);
            continue;
        }
        const PeerId userKey = PeerId::fromHex(*cert.userPk);
        // Looked up again for each certificate, since an earlier turn of this loop may have
        // written the pin.
        const std::optional<PeerId> pinned = store_.userPkForContactUserId(contactUserId);
        if (pinned && *pinned != userKey) {
            qCWarning(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] dropping cert with another user key for ")
                    + contactUserId + QStringLiteral(" devicePk=") + keyPrefix(cert.devicePk)
                    + QStringLiteral(" userPk=") + userKey.logPrefix() + QStringLiteral("... pinned=")
                    + pinned->logPrefix() + QStringLiteral("...");
            continue;
        }
        store_.addContactCerts({cert}, userKey);
        // PeerId::fromHex throws for a device key that is not 64 digits. The catch confines that
        // to the in-memory table: the certificate is already stored, its mapping is still written
        // and it counts as verified.
        try {
            knownDevices_.addContact(userKey, {PeerId::fromHex(cert.devicePk)});
            qCInfo(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] bridged devicePk=") + keyPrefix(cert.devicePk)
                    + QStringLiteral(" userPk=") + userKey.logPrefix() + QStringLiteral("... into in-memory store");
        } catch (const std::exception& error) {
            qCWarning(lcMeshSync).noquote()
                << QStringLiteral("[mesh-sync] failed to mirror devicePk into in-memory store: ")
                    + QString::fromUtf8(error.what());
        }
        const QString userHex = userKey.toHex();
        if (!mappedKeys.contains(userHex)) {
            mappedKeys.insert(userHex);
            try {
                store_.putContactUserIdMapping(contactUserId, userKey);
                qCInfo(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] saved userId mapping ") + contactUserId
                        + QStringLiteral(" -> ") + userKey.logPrefix() + QStringLiteral("...");
            } catch (const std::exception& error) {
                // The certificate stays filed; the next sync writes the mapping again.
                qCDebug(lcMeshSync).noquote()
                    << QStringLiteral("[mesh-sync] userId mapping not saved: ") + QString::fromUtf8(error.what());
            }
        }
        ++verified;
    }
    // Legacy certificates do not count here, so a contact with nothing else still gets the
    // warning.
    if (verified == 0)
        qCWarning(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] WARNING: no verified cert for ") + contactUserId
                + QStringLiteral(" — no userId mapping written");
    qCInfo(lcMeshSync).noquote() << head + QStringLiteral(" DONE — verified=") + QString::number(verified)
            + QStringLiteral(" legacy=") + QString::number(legacy);
}

QCoro::Task<DeviceCert> DeviceKeySyncService::registerOwnDevice()
{
    DeviceCert cert;
    cert.devicePk = ownDevice_.toHex();
    cert.userId = userId_;
    cert.userPk = PeerId(identity_.publicKey()).toHex();
    cert.algorithm = QString::fromLatin1(kAlgorithm);
    cert.validUntilEpochMs = clock_.now().millisecondsSinceEpoch()
        + std::chrono::duration_cast<std::chrono::milliseconds>(kOwnCertValidity).count();
    // Signed last, because the signed text covers the members set above; a later change to one of
    // them would break the signature.
    cert.signature = QString::fromLatin1(identity_.sign(cert.toCanonicalJsonWithoutSignature().toUtf8()).toHex());
    QPointer<DeviceKeySyncService> self(this);
    QCoro::Task<> uploading = api_.uploadOwnCertificate(cert);
    co_await std::move(uploading);
    // The certificate lives in the coroutine's frame and can be returned even when the service is
    // gone; only ownDevice_ needs the guard.
    if (self)
        qCInfo(lcMeshSync).noquote() << QStringLiteral("[mesh-sync] registered own device devicePk=")
                + ownDevice_.logPrefix() + QStringLiteral("...");
    co_return cert;
}

PeerId DeviceKeySyncService::derivePlaceholderUserPk(const QString& userId)
{
    // Starting from zeros leaves a short id padded. Only the low byte of a code unit is kept, so
    // U+0141 gives 41.
    QByteArray bytes(PeerId::kSize, '\0');
    for (qsizetype i = 0; i < PeerId::kSize && i < userId.size(); ++i)
        bytes[i] = char(userId[i].unicode() & 0xff);
    return PeerId(bytes);
}

}  // namespace zorva
