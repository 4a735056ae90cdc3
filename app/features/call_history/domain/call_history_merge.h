#pragma once

#include "app/core/utils/instant.h"
#include "app/features/call_history/domain/call_entry.h"
#include "app/features/mesh/domain/mesh_call_history_entry.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zorva {

// The row of a mesh call before anything is looked up about the peer.
struct HistoryDisplayRow {
    QString id;
    // The peer's name; empty when the mesh knows only its device (`meshDevice`).
    QString name;
    QString meshDevice;
    std::optional<QString> userId;
    Instant startedAt;
    std::optional<std::int64_t> durationSec;
    bool isOutgoing = false;
    bool isMissed = false;
    std::optional<QString> conversationId;  // always none for a mesh call

    bool operator==(const HistoryDisplayRow&) const = default;
};

// "mesh-" and the call id in lower-case hexadecimal; the name is the peer's, or, for a peer without
// one, the device is the first 4 bytes of its key in hexadecimal (the first 8 characters of the
// key's text when that is not Base64), which the screens put into their words for a mesh device;
// missed when the call never became active and the callee did not answer or refused.
HistoryDisplayRow displayRowFromMesh(const MeshCallHistoryEntry& entry);

// The other party of a direct conversation, as the messenger shows it.
struct DirectPeer {
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
};

// What a mesh row may learn about its peer. Any lookup may be unset or throw: the row then goes
// without that knowledge.
struct MeshPeerDirectory {
    // The user key that owns a device key (the mesh contact key store).
    std::function<std::optional<PeerId>(const PeerId& device)> lookupUserByDevice;
    // Every (user id, user key) pair the contact key store knows.
    std::function<std::vector<std::pair<QString, PeerId>>()> allUserIdMappings;
    // The other party of the first direct conversation with this user id; none when there is none.
    std::function<std::optional<DirectPeer>(const QString& userId)> directConversationWith;
};

// The history row of a mesh call: the display row, with the peer's user found through the contact
// key store when the entry lacks it, and the name and avatar of the direct conversation with that
// user when the messenger has one. Never fails.
CallEntry callEntryFromMesh(const MeshCallHistoryEntry& entry, const MeshPeerDirectory& peers);

// The server rows and one row per mesh entry, newest first.
QList<CallEntry> mergeEntries(const QList<CallEntry>& serverRows, const QList<MeshCallHistoryEntry>& meshEntries,
                              const MeshPeerDirectory& peers);

}  // namespace zorva
