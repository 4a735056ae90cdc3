// Every text frame a server may send, through both layers of the decoder the client runs on it.
#include "app/core/realtime/socket_io_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto engine = decodeEngineIoPacket(frame);
    const auto* packet = std::get_if<EngineIoPacket>(&engine);
    if (!packet)
        return 0;
    if (packet->type == EngineIoType::Open) {
        const auto handshake = decodeHandshake(packet->data);
        if (const auto* h = std::get_if<EngineIoHandshake>(&handshake)) {
            // What the client arms its watchdog with must fit a timer.
            if (h->pingInterval <= 0 || h->pingTimeout <= 0 || h->pingInterval > EngineIoHandshake::kMaxPingMs
                || h->pingTimeout > EngineIoHandshake::kMaxPingMs || h->maxPayload < 0)
                std::abort();
        }
        return 0;
    }
    if (packet->type != EngineIoType::Message)
        return 0;
    const auto decoded = decodeSocketIoPacket(packet->data);
    if (const auto* p = std::get_if<SocketIoPacket>(&decoded)) {
        (void)p->eventName();
        (void)p->firstArgument();
        // The wire size of what the client would send back must match the real UTF-8 bytes.
        if (frameWireSize(frame) != frame.toUtf8().size())
            std::abort();
    }
    return 0;
}
