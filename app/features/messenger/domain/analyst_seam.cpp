/*
 * Builds a seam by two routes. One reads an object that carries everything itself and insists on
 * each key; the other takes the ids from the caller and treats absent steps as no seam. Both hand
 * list elements to the same step reader, so a malformed step throws either way.
 */
#include "app/features/messenger/domain/analyst_seam.h"

#include "app/core/utils/json_reader.h"

#include <QJsonArray>

namespace zorva {

namespace {

SeamStep readStep(const QJsonValue& value) { return SeamStep::fromJson(jsonObject(value, QStringLiteral("steps"))); }

}  // namespace

SeamStep SeamStep::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("SeamStep"));
    return {r.requiredString(QStringLiteral("kind")), r.requiredInt(QStringLiteral("count"))};
}

AnalystSeam AnalystSeam::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("AnalystSeam"));
    AnalystSeam seam;
    seam.conversationId = r.requiredString(QStringLiteral("conversationId"));
    seam.messageId = r.requiredString(QStringLiteral("messageId"));
    seam.steps = r.requiredList<SeamStep>(QStringLiteral("steps"), readStep);
    seam.durationMs = r.requiredInt(QStringLiteral("durationMs"));
    return seam;
}

std::optional<AnalystSeam> AnalystSeam::fromMetadata(const QString& conversationId, const QString& messageId,
                                                     const std::optional<QJsonObject>& metadata)
{
    if (!metadata)
        return std::nullopt;
    const QJsonValue steps = metadata->value(QStringLiteral("steps"));
    // Tested before the strict list read below, which would throw on a missing list. Metadata such
    // as {"steps": [], "durationMs": 1200} also ends here, giving no seam.
    if (!steps.isArray() || steps.toArray().isEmpty())
        return std::nullopt;
    const JsonReader r(*metadata, QStringLiteral("AnalystSeam metadata"));
    AnalystSeam seam;
    seam.conversationId = conversationId;
    seam.messageId = messageId;
    seam.steps = r.requiredList<SeamStep>(QStringLiteral("steps"), readStep);
    // Lenient, unlike the required read in fromJson.
    seam.durationMs = r.integer(QStringLiteral("durationMs"));
    return seam;
}

}  // namespace zorva
