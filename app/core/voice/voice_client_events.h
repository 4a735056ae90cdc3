#pragma once

#include "app/core/voice/voice_session_config.h"

#include <QByteArray>
#include <QString>

namespace zorva {

// The JSON text of each event a voice client sends, keys in the protocol's order.
namespace voice_events {

// {"type": "session.update", "session": {...}}.
QByteArray sessionUpdate(const VoiceSessionConfig& config);
// A user text item.
QByteArray userText(const QString& text);
QByteArray responseCreate();
// One microphone chunk as standard, padded Base64.
QByteArray audioAppend(const QByteArray& pcm);
QByteArray clearInput();
// A tool's answer; `output` is the JSON text the tool produced.
QByteArray toolOutput(const QString& callId, const QString& output);

}  // namespace voice_events

}  // namespace zorva
