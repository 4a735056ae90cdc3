#include "app/features/calls/presentation/voice_call/call_microphone.h"

namespace zorva {

CallMicrophone::CallMicrophone(std::function<std::shared_ptr<Room>()> room, std::unique_ptr<PcmMicrophone> otherwise)
    : room_(std::move(room)), otherwise_(std::move(otherwise))
{
}

CallMicrophone::~CallMicrophone() { stop(); }

bool CallMicrophone::start(std::function<void(const QByteArray& chunk)> onChunk, QString* error)
{
    stop();
    if (const auto room = room_ ? room_() : nullptr) {
        tap_ = room->listenToMicrophone(onChunk);
        if (tap_)
            return true;
    }
    if (otherwise_)
        return otherwise_->start(std::move(onChunk), error);
    if (error)
        *error = QStringLiteral("no microphone");
    return false;
}

void CallMicrophone::stop()
{
    tap_.reset();
    if (otherwise_)
        otherwise_->stop();
}

bool CallMicrophone::isAvailable() const { return (room_ && room_()) || (otherwise_ && otherwise_->isAvailable()); }

}  // namespace zorva
