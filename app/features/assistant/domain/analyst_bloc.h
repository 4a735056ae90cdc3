#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/messenger/domain/analyst_seam.h"

#include <QString>

#include <map>
#include <variant>

namespace zorva {

class AnalystFeed;

struct AnalystChunkReceived {
    QString conversationId;
    QString text;
    bool operator==(const AnalystChunkReceived&) const = default;
};
struct AnalystSeamReceived {
    AnalystSeam seam;
    bool operator==(const AnalystSeamReceived&) const = default;
};
// A system message arrived in the conversation: its streamed reply is complete.
struct AnalystReplyArrived {
    QString conversationId;
    bool operator==(const AnalystReplyArrived&) const = default;
};
struct AnalystSessionReset {
    bool operator==(const AnalystSessionReset&) const = default;
};

using AnalystEvent = std::variant<AnalystChunkReceived, AnalystSeamReceived, AnalystReplyArrived, AnalystSessionReset>;

struct AnalystState {
    // Conversation id -> the text of the reply streamed there so far.
    std::map<QString, QString> pendingText;
    // Message id -> how that analyst message was made.
    std::map<QString, AnalystSeam> seams;
    bool operator==(const AnalystState&) const = default;
};

// The analyst bot's stream as the chat room shows it: the reply being written, until the system
// message with the finished reply arrives, and the seams of its messages. UI thread only.
class AnalystBloc : public Bloc<AnalystEvent, AnalystState> {
    Q_OBJECT
public:
    explicit AnalystBloc(AnalystFeed& feed, QObject* parent = nullptr);
};

}  // namespace zorva
