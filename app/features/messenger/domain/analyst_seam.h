#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorva {

// One kind of the analyst bot's activity with its count. `kind` is "search", "file", "cmd",
// "image" or any other text the bot reports.
struct SeamStep {
    QString kind;
    std::int64_t count = 0;

    bool operator==(const SeamStep&) const = default;

    static SeamStep fromJson(const QJsonObject& json);
};

// What the analyst bot did for one reply and how long it took, shown under that reply.
struct AnalystSeam {
    QString conversationId;
    QString messageId;
    std::vector<SeamStep> steps;
    std::int64_t durationMs = 0;

    bool operator==(const AnalystSeam&) const = default;

    static AnalystSeam fromJson(const QJsonObject& json);

    // The seam kept in a stored reply's metadata: none without metadata or without a non-empty
    // "steps" list; a missing or null "durationMs" is 0. A step that is not a well-formed object,
    // or a "durationMs" that is not a number, throws JsonDecodeError.
    static std::optional<AnalystSeam> fromMetadata(const QString& conversationId, const QString& messageId,
                                                   const std::optional<QJsonObject>& metadata);
};

}  // namespace zorva
