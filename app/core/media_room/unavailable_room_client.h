#pragma once

#include "app/core/media_room/room_client.h"

namespace zorva {

// The client of a build without media-room support: rooms are made, but connecting one fails
// with the reason given (the media-room plugin's), and nothing else leaves the device.
class UnavailableRoomClient final : public RoomClient {
public:
    explicit UnavailableRoomClient(QString reason) : reason_(std::move(reason)) {}

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool isSpeakerphoneOn() const override { return speakerphoneOn_; }

private:
    QString reason_;
    bool speakerphoneOn_ = false;
};

}  // namespace zorva
