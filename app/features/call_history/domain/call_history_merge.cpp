/*
 * Builds history rows from mesh calls and merges them with the server's rows. A mesh entry first
 * becomes a display row from its own data alone; then the peer's device key is followed to a user
 * key, to a user id and to a direct conversation, which may supply a better name and an avatar.
 * Each lookup is optional, and one that throws costs the row only that piece of knowledge. A
 * single row and a merge share these steps and differ only in how they search the user id
 * mappings.
 */
#include "app/features/call_history/domain/call_history_merge.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <exception>

namespace zorva {

namespace {

QString hexId(std::int64_t callId)
{
    // Negating after the cast to unsigned is defined for every value, even the smallest 64-bit
    // one, whose positive counterpart does not fit the signed type. -255 gives "-ff".
    if (callId < 0)
        return QStringLiteral("-") + QString::number(-static_cast<quint64>(callId), 16);
    return QString::number(static_cast<quint64>(callId), 16);
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding alone is too lenient. The length check refuses text without full padding, such as
    // "abc", and comparing Latin-1 with UTF-8 refuses any character outside ASCII, which
    // toLatin1() may have replaced before decoding.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || text.size() % 4 != 0
        || text.toLatin1() != text.toUtf8())
        return std::nullopt;
    return std::move(decoded.decoded);
}

QString keyPrefix(const QString& base64)
{
    // Key bytes 0A 1B 2C 3D and onward give "0a1b2c3d"; a key of fewer than four bytes gives a
    // shorter text.
    if (const std::optional<QByteArray> key = decodeBase64(base64))
        return QString::fromLatin1(key->left(4).toHex());
    return base64.left(8);
}

// The user id that owns the peer's device, through the contact key store; none on any failure.
// `userIdOf` answers the first user id mapped to a user key.
std::optional<QString> userIdOfDevice(const QString& base64, const MeshPeerDirectory& peers,
                                      const std::function<std::optional<QString>(const PeerId&)>& userIdOf)
{
    // Without a way from user key to user id the device lookup would be of no use, so neither is
    // tried.
    if (!peers.lookupUserByDevice || !userIdOf)
        return std::nullopt;
    try {
        const std::optional<QByteArray> key = decodeBase64(base64);
        if (!key)
            return std::nullopt;
        const std::optional<PeerId> user = peers.lookupUserByDevice(PeerId(*key));
        return user ? userIdOf(*user) : std::nullopt;
    } catch (const std::exception&) {
        // A key of the wrong length or a damaged store record: the row goes without the user.
    }
    return std::nullopt;
}

// The first mapping's user id for a user key, searched in the store's order.
std::function<std::optional<QString>(const PeerId&)> scanningMappings(const MeshPeerDirectory& peers)
{
    // An empty function, not one that finds nothing, tells userIdOfDevice() to skip the device
    // lookup too.
    if (!peers.allUserIdMappings)
        return {};
    // Holds peers by reference, so the returned function must not outlive the directory it was
    // made from.
    return [&peers](const PeerId& user) -> std::optional<QString> {
        for (const auto& [userId, userKey] : peers.allUserIdMappings())
            if (userKey == user)
                return userId;
        return std::nullopt;
    };
}

CallEntry entryFromMesh(const MeshCallHistoryEntry& entry, const MeshPeerDirectory& peers,
                        const std::function<std::optional<QString>(const PeerId&)>& userIdOf)
{
    const HistoryDisplayRow row = displayRowFromMesh(entry);
    CallEntry e;
    e.id = row.id;
    e.name = row.name;
    e.meshDevice = row.meshDevice;
    e.party = row.name.isEmpty() ? CallParty::MeshDevice : CallParty::Named;
    // The entry's own user id wins, and the key store is asked only when there is none.
    e.userId = row.userId ? row.userId : userIdOfDevice(entry.peerDevicePkBase64, peers, userIdOf);
    if (e.userId && peers.directConversationWith) {
        try {
            if (const std::optional<DirectPeer> peer = peers.directConversationWith(*e.userId)) {
                // An empty messenger name does not replace the mesh's name or device, but the
                // avatar is taken either way.
                if (peer->name && !peer->name->isEmpty()) {
                    e.name = *peer->name;
                    e.party = CallParty::Named;
                }
                e.avatarUrl = peer->avatarUrl;
            }
        } catch (const std::exception&) {
            // The messenger cannot be read: the row keeps the mesh's own name.
        }
    }
    e.startedAt = row.startedAt;
    e.durationSec = row.durationSec;
    e.isMissed = row.isMissed;
    e.isMesh = true;
    return e;
}

}  // namespace

HistoryDisplayRow displayRowFromMesh(const MeshCallHistoryEntry& entry)
{
    HistoryDisplayRow row;
    row.id = QStringLiteral("mesh-") + hexId(entry.callId);
    // Exactly one of name and meshDevice is filled from the entry, and entryFromMesh() picks the
    // party kind by whether name is empty.
    if (entry.peerName && !entry.peerName->isEmpty())
        row.name = *entry.peerName;
    else
        row.meshDevice = keyPrefix(entry.peerDevicePkBase64);
    row.userId = entry.peerUserId;
    row.startedAt = entry.startedAt;
    row.durationSec = entry.durationSec;
    row.isOutgoing = entry.isOutgoing;
    // The end reason alone is not enough: a call that was active and still ended with
    // "inviteTimeout" is not missed.
    row.isMissed = !entry.activatedAt
        && (entry.endReason == QLatin1String("inviteTimeout") || entry.endReason == QLatin1String("rejectedByCallee"));
    return row;
}

CallEntry callEntryFromMesh(const MeshCallHistoryEntry& entry, const MeshPeerDirectory& peers)
{
    return entryFromMesh(entry, peers, scanningMappings(peers));
}

QList<CallEntry> mergeEntries(const QList<CallEntry>& serverRows, const QList<MeshCallHistoryEntry>& meshEntries,
                              const MeshPeerDirectory& peers)
{
    QList<CallEntry> rows;
    rows.reserve(serverRows.size() + meshEntries.size());
    rows.append(serverRows);
    // The contact key store's mappings are read once per merge, into the first user id per key
    // (the store's order decides), not once per mesh call.
    std::optional<QHash<QByteArray, QString>> firstIds;
    std::function<std::optional<QString>(const PeerId&)> userIdOf;
    if (peers.allUserIdMappings)
        userIdOf = [&firstIds, &peers](const PeerId& user) -> std::optional<QString> {
            // Filled on the first lookup, so a merge whose mesh entries all carry a user id never
            // reads the mappings. The map is created before the read: if the read throws, later
            // rows find it empty and go without a user id, and the store is not asked again.
            if (!firstIds) {
                firstIds.emplace();
                for (const auto& [userId, userKey] : peers.allUserIdMappings())
                    if (!firstIds->contains(userKey.bytes()))
                        firstIds->insert(userKey.bytes(), userId);
            }
            const auto it = firstIds->constFind(user.bytes());
            return it == firstIds->constEnd() ? std::nullopt : std::optional<QString>(*it);
        };
    for (const MeshCallHistoryEntry& entry : meshEntries)
        rows.append(entryFromMesh(entry, peers, userIdOf));
    // Server rows were appended first and the sort is stable, so at equal start times a server row
    // stands before a mesh row, and each group keeps its given order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CallEntry& a, const CallEntry& b) { return b.startedAt.isBefore(a.startedAt); });
    return rows;
}

}  // namespace zorva
