#include "app/features/mesh/data/mesh_messaging_service.h"

#include "app/features/mesh/data/mesh_logging.h"
#include "app/features/mesh/domain/mesh_transport.h"

#include <zorva/build_config.h>

#include <QDebug>

#include <algorithm>
#include <cctype>

namespace zorva {

Q_LOGGING_CATEGORY(lcMesh, "zorva.mesh")

namespace {

constexpr qsizetype kKeySize = 32;

QByteArray keyFromHex(std::string_view hex)
{
    const QByteArray text = QByteArray(hex.data(), qsizetype(hex.size()));
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
    if (!digitsOnly || text.size() != 2 * kKeySize)
        return {};
    return QByteArray::fromHex(text);
}

}  // namespace

bool MeshStaticKeyPair::isUnusable() const
{
    const auto zeroOrWrong = [](const QByteArray& key) {
        return key.size() != kKeySize || std::all_of(key.begin(), key.end(), [](char b) { return b == 0; });
    };
    return zeroOrWrong(privateKey) || zeroOrWrong(publicKey);
}

MeshStaticKeyPair MeshStaticKeyPair::fromBuildSettings()
{
    return MeshStaticKeyPair{keyFromHex(build::kMeshStaticPrivateKeyHex), keyFromHex(build::kMeshStaticPublicKeyHex)};
}

MeshMessagingService::MeshMessagingService(MeshTransport& transport, MeshStaticKeyPair keys)
    : transport_(transport), keys_(std::move(keys))
{
}

void MeshMessagingService::start(const QString& serviceName)
{
    if (disposed_)
        return;
    if (transport_.reachesPeers() && keys_.isUnusable()) {
        qCWarning(lcMesh).noquote() << "[mesh] not starting: the device's static key pair is not set";
        return;
    }
    serviceName_ = serviceName;
    running_ = true;
}

void MeshMessagingService::dispose()
{
    running_ = false;
    disposed_ = true;
}

}  // namespace zorva
