#pragma once

// Small stand-ins for what the REST client is handed: an in-memory token store and a fixed device
// id, and an address nobody listens on.

#include "app/core/api/auth_token_store.h"

#include <QHostAddress>
#include <QTcpServer>

#include <optional>

namespace zorva::testing {

class MemoryTokenStore final : public AuthTokenStore {
public:
    std::optional<QString> access;
    std::optional<QString> refresh;
    std::optional<QString> userId;
    int clears = 0;

    // GCC 12 moves from a member named in `co_return`; return copies explicitly.
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>(access); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::optional<QString>(refresh); }
    QCoro::Task<> saveTokens(const QString& a, const QString& r) override
    {
        access = a;
        refresh = r;
        co_return;
    }
    QCoro::Task<> saveUserId(const QString& id) override
    {
        userId = id;
        co_return;
    }
    QCoro::Task<> clearTokens() override
    {
        ++clears;
        access.reset();
        refresh.reset();
        co_return;
    }
};

class FixedDeviceId final : public DeviceIdSource {
public:
    explicit FixedDeviceId(QString id) : id_(std::move(id)) {}
    QString deviceId() const override { return id_; }

private:
    QString id_;
};

// "http://127.0.0.1:<port>" where nothing listens: connections are refused at once.
inline QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace zorva::testing
