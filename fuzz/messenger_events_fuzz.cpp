// A Socket.IO packet as the messenger's realtime session gets it, decoded into the typed event its
// name selects, as the messenger's event feeds do. A decoder may refuse (JsonDecodeError) but
// never crash; a message that decodes is written as the caches write it and reads back.
#include "app/core/realtime/socket_io_packet.h"
#include "app/core/utils/json_reader.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_event_types.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

using namespace zorva;

namespace {

void decodeEvent(const QString& name, const QJsonObject& json)
{
    if (name == QLatin1String("new_message")) {
        // The caches keep what toJson writes: it must read back, and write the same bytes again
        // (a lone surrogate cannot survive UTF-8, so the first write may differ from the input).
        const QByteArray written = MessageEntity::fromJson(json).toJson().toJson();
        const MessageEntity reread = MessageEntity::fromJson(QJsonDocument::fromJson(written).object());
        if (reread.toJson().toJson() != written)
            std::abort();
    } else if (name == QLatin1String("message_updated")) {
        (void)MessageUpdate::fromJson(json);
    } else if (name == QLatin1String("messages_read")) {
        (void)ReadReceipt::fromJson(json);
    } else if (name == QLatin1String("conversation_read")) {
        (void)ConversationRead::fromJson(json);
    } else if (name == QLatin1String("message_deleted")) {
        (void)MessageDeletion::fromJson(json);
    } else if (name == QLatin1String("message_acked")) {
        (void)MessageAck::fromJson(json);
    } else if (name == QLatin1String("typing")) {
        (void)TypingUpdate::fromJson(json);
    } else if (name == QLatin1String("message_reaction_updated")) {
        (void)ReactionUpdate::fromJson(json);
    } else if (name == QLatin1String("topic_updated")) {
        (void)TopicUpdate::fromJson(json);
    } else {
        for (const auto& [event, kind] : GroupChange::kEvents)
            if (name == QLatin1String(event))
                (void)GroupChange::fromJson(kind, json);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto decoded = decodeSocketIoPacket(text);
    const auto* packet = std::get_if<SocketIoPacket>(&decoded);
    if (!packet || packet->type != SocketIoType::Event)
        return 0;
    const QJsonValue argument = packet->firstArgument();
    // As the feeds do: the payload must be an object, then the event's decoder reads it. The same
    // payload goes through every decoder, so that any input reaches each of them.
    static const char* const kNames[] = {"new_message",
                                         "message_updated",
                                         "messages_read",
                                         "conversation_read",
                                         "message_deleted",
                                         "message_acked",
                                         "typing",
                                         "message_reaction_updated",
                                         "topic_updated",
                                         "group_updated",
                                         "group_member_removed"};
    for (const char* name : kNames) {
        try {
            decodeEvent(QString::fromLatin1(name), JsonReader::of(argument, QString::fromLatin1(name)).object());
        } catch (const std::exception&) {
            // A refusal: the feeds log it and drop the event.
        }
    }
    return 0;
}
