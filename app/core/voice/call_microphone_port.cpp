/*
 * Lends out one call's microphone at a time. The last `setCall` wins, `endCall` and
 * `microphoneChanged` from other owners do nothing, and `callChanged` goes out after the fields
 * are updated, so a handler calling `listen` sees the new state.
 */
#include "app/core/voice/call_microphone_port.h"

namespace zorva {

void CallMicrophonePort::setCall(const void* owner, Listen listen)
{
    owner_ = listen ? owner : nullptr;
    listen_ = std::move(listen);
    emit callChanged();
}

void CallMicrophonePort::endCall(const void* owner)
{
    if (!listen_ || owner != owner_)
        return;
    owner_ = nullptr;
    listen_ = {};
    emit callChanged();
}

void CallMicrophonePort::microphoneChanged(const void* owner)
{
    if (listen_ && owner == owner_)
        emit callChanged();
}

std::unique_ptr<CallMicrophonePort::Tap>
CallMicrophonePort::listen(std::function<void(const QByteArray& chunk)> onChunk) const
{
    if (!listen_)
        return nullptr;
    return listen_(std::move(onChunk));
}

}  // namespace zorva
