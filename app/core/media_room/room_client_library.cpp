#include "app/core/media_room/resident_module.h"
#include "app/core/media_room/room_client.h"

#include "engine/engine_project.h"

#include <QDebug>

namespace zorva {

namespace {

// Rooms of a client whose library could not be loaded: each fails to connect, as a room does
// whose server cannot be reached, with the reason the loader gave.
class UnavailableRoom final : public Room {
public:
    UnavailableRoom(RoomOptions options, QString reason) : Room(std::move(options)), reason_(std::move(reason)) {}

    QCoro::Task<> connect(const QString&, const QString&, const ConnectOptions&) override
    {
        throw RoomException(reason_);
        co_return;
    }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> setMicrophoneEnabled(bool) override { return fail(); }
    QCoro::Task<> setCameraEnabled(bool) override { return fail(); }
    QCoro::Task<> publishData(const QByteArray&, const QStringList&, const std::optional<QString>&) override
    {
        return fail();
    }
    QCoro::Task<> setSubscribed(const QString&, const QString&, bool) override { return fail(); }

private:
    QCoro::Task<> fail()
    {
        throw RoomException(reason_);
        co_return;
    }

    QString reason_;
};

// Loads the LiveKit client's library on the first call that needs the client itself, and hands
// every call to it from then on. What the registry of call lines asks at start (the loudspeaker
// switch) is answered without loading it.
class LibraryRoomClient final : public RoomClient {
public:
    LibraryRoomClient(Clock& clock, std::function<QList<CameraDevice>()> listCameras)
        : clock_(clock), listCameras_(std::move(listCameras))
    {
    }

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override
    {
        if (RoomClient* client = loaded())
            return client->createRoom(options);
        return std::make_shared<UnavailableRoom>(options, failure_);
    }

    QCoro::Task<> setSpeakerphoneOn(bool on) override
    {
        speakerphoneOn_ = on;
        if (client_)
            co_await client_->setSpeakerphoneOn(on);
    }

    bool isSpeakerphoneOn() const override { return client_ ? client_->isSpeakerphoneOn() : speakerphoneOn_; }

    CameraAccess cameraAccess() const override
    {
        RoomClient* client = const_cast<LibraryRoomClient*>(this)->loaded();
        return client ? client->cameraAccess() : CameraAccess::Missing;
    }

private:
    RoomClient* loaded()
    {
        if (tried_)
            return client_.get();
        tried_ = true;
        // Opened through GLib's loader: the library links libsoup, and opened with dlopen beside a
        // starting ring-back tone it once froze the caller's first call, its invitation unsent.
        QString error;
        void* entry = resolveInResidentModule(engine::engineLibraryDirectory(), QStringLiteral("zorva_livekit"),
                                              kRoomClientEntry, &error);
        if (!entry) {
            failure_ = QStringLiteral("media rooms unavailable: %1").arg(error);
            qWarning().noquote() << "[calls]" << failure_;
            return nullptr;
        }
        client_.reset(reinterpret_cast<RoomClientEntry>(entry)(clock_, std::move(listCameras_)));
        if (speakerphoneOn_)
            client_->setSpeakerphoneOn(true);
        return client_.get();
    }

    Clock& clock_;
    std::function<QList<CameraDevice>()> listCameras_;
    bool tried_ = false;
    bool speakerphoneOn_ = false;
    std::unique_ptr<RoomClient> client_;
    QString failure_;
};

}  // namespace

std::unique_ptr<RoomClient> createRoomClient(Clock& clock, std::function<QList<CameraDevice>()> listCameras)
{
    return std::make_unique<LibraryRoomClient>(clock, std::move(listCameras));
}

}  // namespace zorva
