/*
 * Keeps contacts' device certificates and their user-id-to-key mappings as text entries of one
 * box, telling the kinds of entry apart by key prefix alone. Writers turn a certificate or a
 * mapping into entries; readers either fetch one key directly or scan the whole box, sort entries
 * by prefix and drop what does not parse. The class holds nothing but a reference to the box, so a
 * read works on whatever the box holds at that moment. A direct device lookup lets decoding errors
 * reach its caller, while the scans and the pinned-key lookup turn them into a missing result.
 */
#include "app/features/mesh/data/hive_contact_key_store.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QJsonDocument>
#include <QSet>

namespace zorva {

namespace {

const QString kUserIdPrefix = QStringLiteral("userId:");
const QString kUserIdAltPrefix = QStringLiteral("userIdAlt:");

// Both tests are needed: "userIdAlt:" does not begin with "userId:", as the two differ right after
// "userId". A device key made of hexadecimal digits matches neither.
bool isMappingKey(const QString& key) { return key.startsWith(kUserIdPrefix) || key.startsWith(kUserIdAltPrefix); }

// A device entry's JSON object; JsonDecodeError when the text is not one.
QJsonObject deviceEntry(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Well-formed JSON is not enough: "[1]" parses without an error but is an array, and object()
    // would then quietly give an empty object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(QStringLiteral("mesh_contacts: a device entry is not a JSON object"));
    return document.object();
}

}  // namespace

std::shared_ptr<HiveContactKeyStore> HiveContactKeyStore::open(BoxStore& boxes)
{
    BoxOptions options;
    options.values = BoxValues::Text;
    return std::make_shared<HiveContactKeyStore>(boxes.openBoxOrRecreate(QString::fromLatin1(kBoxName), options));
}

void HiveContactKeyStore::addContactCerts(const std::vector<DeviceCert>& certs, const PeerId& userKey)
{
    for (const DeviceCert& cert : certs) {
        OrderedJson entry = OrderedJson::object();
        entry.set(QStringLiteral("userPk"), userKey.toHex()).set(QStringLiteral("cert"), cert.toJson());
        // The certificate may spell its device key in upper case, but lookups use toHex(), which
        // is lower case. Only the box key is folded; the stored certificate keeps its own
        // spelling.
        box_.putText(cert.devicePk.toLower(), QString::fromUtf8(entry.toJson()));
    }
}

void HiveContactKeyStore::putContactUserIdMapping(const QString& userId, const PeerId& userKey)
{
    const QString hex = userKey.toHex();
    const QString pinKey = kUserIdPrefix + userId;
    // Recording key A, then B, then A for one id leaves the pin at A and two alternative entries,
    // one for A and one for B.
    if (!box_.containsKey(pinKey))
        box_.putText(pinKey, hex);
    box_.putText(kUserIdAltPrefix + userId + QLatin1Char(':') + hex, hex);
}

std::optional<PeerId> HiveContactKeyStore::lookupUserByDevice(const PeerId& device) const
{
    const std::optional<QString> stored = box_.getText(device.toHex());
    if (!stored)
        return std::nullopt;
    const JsonReader entry(deviceEntry(*stored), QStringLiteral("mesh_contacts entry"));
    return PeerId::fromHex(entry.requiredString(QStringLiteral("userPk")));
}

std::vector<PeerId> HiveContactKeyStore::devicesFor(const PeerId& userKey) const
{
    const QString userHex = userKey.toHex();
    std::vector<PeerId> devices;
    for (const auto& [key, value] : box_.entries()) {
        if (isMappingKey(key))
            continue;
        // The try block sits inside the loop so that one damaged entry costs only itself and the
        // scan goes on.
        try {
            const JsonReader entry(deviceEntry(value.toString()), QStringLiteral("mesh_contacts entry"));
            // A plain text comparison works because addContactCerts writes this member with
            // toHex() as well; an owner stored in upper case would not match.
            if (entry.requiredString(QStringLiteral("userPk")) != userHex)
                continue;
            const JsonReader cert(entry.requiredObject(QStringLiteral("cert")), QStringLiteral("DeviceCert"));
            // The device is read from the certificate, not from the box key, so an entry without a
            // usable certificate is not listed even when its owner matches.
            devices.push_back(PeerId::fromHex(cert.requiredString(QStringLiteral("devicePk"))));
        } catch (const JsonDecodeError&) {
        } catch (const MeshError&) {
        }
    }
    return devices;
}

std::optional<PeerId> HiveContactKeyStore::userPkForContactUserId(const QString& userId) const
{
    const std::optional<QString> stored = box_.getText(kUserIdPrefix + userId);
    if (!stored)
        return std::nullopt;
    try {
        return PeerId::fromHex(*stored);
    } catch (const MeshError&) {
        return std::nullopt;
    }
}

std::vector<std::pair<QString, PeerId>> HiveContactKeyStore::allUserIdMappings() const
{
    std::vector<std::pair<QString, PeerId>> mappings;
    // Holds "id:key" texts already handled, since a pin and its alternative entry name the same
    // pair and would otherwise be listed twice.
    QSet<QString> produced;
    for (const auto& [key, value] : box_.entries()) {
        QString userId;
        QString hex;
        if (key.startsWith(kUserIdPrefix)) {
            userId = key.mid(kUserIdPrefix.size());
            hex = value.toString();
        } else if (key.startsWith(kUserIdAltPrefix)) {
            const QString rest = key.mid(kUserIdAltPrefix.size());
            // The id may itself hold colons; the key never does.
            const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
            // -1 means there is no colon and 0 means the id is empty; neither names a user.
            if (colon <= 0)
                continue;
            userId = rest.left(colon);
            hex = rest.mid(colon + 1);
        } else {
            continue;
        }
        const QString pair = userId + QLatin1Char(':') + hex;
        if (produced.contains(pair))
            continue;
        produced.insert(pair);
        try {
            mappings.emplace_back(userId, PeerId::fromHex(hex));
        } catch (const MeshError&) {
        }
    }
    return mappings;
}

void HiveContactKeyStore::clear() { box_.clear(); }

}  // namespace zorva
