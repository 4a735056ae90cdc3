// A call room's data messages come from any participant: any bytes give a message or a decode
// error, and reading the fields the call screen reads from any message never crashes.
#include "app/core/utils/json_reader.h"
#include "app/features/calls/domain/call_data_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SeenDataMessageIds seen;
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const CallDataMessage message = CallDataMessage::decode(payload);
        if (message.msgId)
            seen.add(*message.msgId);
        if (seen.size() > SeenDataMessageIds::kLimit)
            std::abort();
        const JsonReader reader(message.body, QStringLiteral("data message"));
        for (const char* key : {"initiatorId", "initiatorName", "responderName", "declinedBy"})
            (void)reader.optionalString(QString::fromLatin1(key));
        for (const char* key : {"accepted", "forTranscription", "recordingActive", "active"})
            (void)reader.boolean(QString::fromLatin1(key));
        if (message.type)
            (void)CallDataMessage::requiresInitiatorSender(*message.type);
    } catch (const JsonDecodeError&) {
    }
    return 0;
}
