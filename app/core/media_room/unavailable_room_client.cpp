#include "app/core/media_room/unavailable_room_client.h"

namespace zorva {

namespace {

class UnavailableRoom final : public Room {
public:
    UnavailableRoom(RoomOptions options, QString reason) : Room(std::move(options)), reason_(std::move(reason)) {}

    QCoro::Task<> connect(const QString&, const QString&, const ConnectOptions& options) override
    {
        setConnectOptions(options);
        throw RoomException(reason_);
        co_return;
    }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> setMicrophoneEnabled(bool) override { return notConnected(); }
    QCoro::Task<> setCameraEnabled(bool) override { return notConnected(); }
    QCoro::Task<> publishData(const QByteArray&, const QStringList&, const std::optional<QString>&) override
    {
        return notConnected();
    }
    QCoro::Task<> setSubscribed(const QString&, const QString&, bool) override { return notConnected(); }

private:
    QCoro::Task<> notConnected()
    {
        throw RoomException(reason_);
        co_return;
    }

    QString reason_;
};

}  // namespace

std::shared_ptr<Room> UnavailableRoomClient::createRoom(const RoomOptions& options)
{
    return std::make_shared<UnavailableRoom>(options, reason_);
}

QCoro::Task<> UnavailableRoomClient::setSpeakerphoneOn(bool on)
{
    // The switch is the device's, not a room's: it holds even without media support.
    speakerphoneOn_ = on;
    co_return;
}

}  // namespace zorva
