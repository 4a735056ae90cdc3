/*
 * Builds a call's room and connect options from the defaults, setting only the key and the relay
 * choice.
 */
#include "app/core/media_room/room_options.h"

namespace zorva {

RoomOptions RoomOptions::forCall(const std::optional<QString>& sharedKey)
{
    RoomOptions options;
    // The optional is tested before it is dereferenced.
    if (sharedKey && !sharedKey->isEmpty())
        options.e2ee = E2eeOptions{*sharedKey, E2eeOptions::Cipher::AesGcm};
    return options;
}

ConnectOptions ConnectOptions::forCall(bool relayOnly)
{
    ConnectOptions options;
    options.relayOnly = relayOnly;
    return options;
}

}  // namespace zorva
