#pragma once

#include "app/features/mesh/domain/device_cert.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorva {

class Box;
class BoxStore;

// The contacts' mesh keys, kept across runs in the text box "mesh_contacts":
// - under a device key (64 lower-case hexadecimal digits): {"userPk": the owning user's key,
//   "cert": the certificate's storage form};
// - under "userId:" + user id: the first user key ever recorded for that user id (the pinned key);
// - under "userIdAlt:" + user id + ":" + key: the key again, one entry per key recorded for the id.
// Sign-out empties it. Every write is awaited by the box before the call returns. UI thread only.
class HiveContactKeyStore {
public:
    static constexpr const char* kBoxName = "mesh_contacts";

    explicit HiveContactKeyStore(Box& box) : box_(box) {}
    // Opens (or finds open) the box in `boxes`; a damaged file is started over empty.
    static std::shared_ptr<HiveContactKeyStore> open(BoxStore& boxes);

    // One device entry per certificate, in order, each its own write, replacing an earlier entry of
    // the same device.
    void addContactCerts(const std::vector<DeviceCert>& certs, const PeerId& userKey);
    // Pins `userKey` for the user id when no key is pinned yet, and always records it as one of the
    // id's keys.
    void putContactUserIdMapping(const QString& userId, const PeerId& userKey);
    // The user owning `device`, none when the device has no entry. An entry that does not decode
    // throws (JsonDecodeError, MeshFormatError or MeshArgumentError).
    std::optional<PeerId> lookupUserByDevice(const PeerId& device) const;
    // Every device filed under `userKey`, in key order; entries that do not decode are skipped.
    std::vector<PeerId> devicesFor(const PeerId& userKey) const;
    // The pinned key of the user id, none when absent or not 64 hexadecimal digits.
    std::optional<PeerId> userPkForContactUserId(const QString& userId) const;
    // Every (user id, user key) pair the mapping entries name, each once, in key order; pairs whose
    // key does not parse are left out.
    std::vector<std::pair<QString, PeerId>> allUserIdMappings() const;
    void clear();

private:
    Box& box_;
};

}  // namespace zorva
