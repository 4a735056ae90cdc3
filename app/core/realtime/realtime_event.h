#pragma once

#include "app/core/realtime/realtime_session.h"
#include "app/core/utils/json_reader.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zorva {

// Logs an inbound event that did not decode: its name and the reader's fault, never its content.
void logDroppedEvent(const QString& event, const std::exception& error);

// Registers `event` on the session for as long as `context` lives: each payload goes through
// `decode` (an object in, a value out, JsonDecodeError on a bad shape) and the value to `deliver`.
// A payload that is not an object or does not decode is dropped with a "[Socket]" line; a
// listener's own failure is not taken for a bad payload.
template <typename Decode, typename Deliver>
void onDecodedEvent(RealtimeSession& session, const char* event, QObject* context, Decode decode, Deliver deliver)
{
    using Value = std::invoke_result_t<Decode, const QJsonObject&>;
    const QString name = QString::fromLatin1(event);
    session.on(name, context,
               [name, decode = std::move(decode), deliver = std::move(deliver)](const QJsonValue& payload) {
                   std::optional<Value> value;
                   try {
                       value = decode(JsonReader::of(payload, name).object());
                   } catch (const std::exception& error) {
                       logDroppedEvent(name, error);
                       return;
                   }
                   deliver(*value);
               });
}

// The same with the value type's own `T::fromJson`.
template <typename T, typename Deliver>
void onDecodedEvent(RealtimeSession& session, const char* event, QObject* context, Deliver deliver)
{
    onDecodedEvent(
        session, event, context, [](const QJsonObject& json) { return T::fromJson(json); }, std::move(deliver));
}

}  // namespace zorva
