/*
 * Converts the owner-voice status between JSON and its value type, and prints it as text. Reading
 * goes through JsonReader, which is given the type's name along with the object, while writing
 * uses an ordered object so that the keys keep their sequence.
 */
#include "app/features/voice_enrollment/domain/owner_voice_status.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

OwnerVoiceStatus OwnerVoiceStatus::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("OwnerVoiceStatus"));
    OwnerVoiceStatus status;
    status.enrolled = r.requiredBool(QStringLiteral("enrolled"));
    status.speakerId = r.optionalString(QStringLiteral("speakerId"));
    status.enrolledAt = r.optionalInstant(QStringLiteral("enrolledAt"));
    return status;
}

QByteArray OwnerVoiceStatus::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("enrolled"), enrolled)
        .set(QStringLiteral("speakerId"), speakerId)
        .set(QStringLiteral("enrolledAt"), enrolledAt);
    return json.toJson();
}

QString OwnerVoiceStatus::toString() const
{
    // The three texts go into one arg call, which replaces all markers in a single pass. A speaker
    // id that contains "%3" is therefore left as it is.
    return QStringLiteral("OwnerVoiceStatus(enrolled: %1, speakerId: %2, enrolledAt: %3)")
        .arg(enrolled ? QStringLiteral("true") : QStringLiteral("false"), speakerId.value_or(QStringLiteral("null")),
             enrolledAt ? enrolledAt->toIsoString() : QStringLiteral("null"));
}

}  // namespace zorva
