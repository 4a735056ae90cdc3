#pragma once

#include <QJsonObject>
#include <QString>

namespace zorva {

// A piece of the analyst bot's reply, streamed while the reply is being written.
struct AnalystChunk {
    QString conversationId;
    QString text;

    bool operator==(const AnalystChunk&) const = default;

    static AnalystChunk fromJson(const QJsonObject& json);
};

}  // namespace zorva
