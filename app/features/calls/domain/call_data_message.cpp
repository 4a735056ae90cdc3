/*
 * Converts call-room data messages between bytes and values, and remembers handled ids to spot
 * duplicates. Decoding checks the encoding, then the JSON, then the field types, and throws at the
 * first failure.
 */
#include "app/features/calls/domain/call_data_message.h"

#include "app/core/utils/json_reader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace zorva {

CallDataMessage CallDataMessage::decode(const QByteArray& payload)
{
    // Stateless makes a sequence cut off at the end an error, such as a payload ending in a lone
    // 0xC3 byte, instead of keeping it for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(payload);
    if (utf8.hasError())
        throw JsonDecodeError(QStringLiteral("data message: malformed UTF-8"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QStringLiteral("data message: ") + error.errorString());
    if (!document.isObject())
        throw JsonDecodeError(QStringLiteral("data message: not an object"));
    CallDataMessage message;
    message.body = document.object();
    const JsonReader reader(message.body, QStringLiteral("data message"));
    message.type = reader.optionalString(QStringLiteral("type"));
    message.msgId = reader.optionalString(QStringLiteral("msgId"));
    return message;
}

bool CallDataMessage::requiresInitiatorSender(const QString& type)
{
    // A consent response and the two status kinds are left out, so they may come from other
    // participants.
    return type == kConsentRequest || type == kApproved || type == kDenied || type == kDeniedLate || type == kEnded;
}

QByteArray encodeCallDataMessage(OrderedJson message, const QString& msgId)
{
    message.set(QStringLiteral("msgId"), msgId);
    return message.toJson();
}

bool SeenDataMessageIds::add(const QString& id)
{
    if (ids_.contains(id))
        return false;
    ids_.insert(id);
    // With 200 ids held, one more new id makes 201 and empties the set; ids seen earlier then
    // count as new again.
    if (ids_.size() > kLimit)
        ids_.clear();
    return true;
}

}  // namespace zorva
