/*
 * Builds the JSON text of the events a client sends to the realtime voice server. Keys go out in
 * the order of the set calls, so moving a call changes the text sent. User texts and tool outputs
 * share the conversationItem envelope. Nothing is kept between calls, and adding an item does not
 * itself ask for an answer: that takes a separate responseCreate.
 */
#include "app/core/voice/voice_client_events.h"

namespace zorva::voice_events {

namespace {

OrderedJson typed(const char* type)
{
    OrderedJson event = OrderedJson::object();
    event.set(QStringLiteral("type"), type);
    return event;
}

OrderedJson conversationItem(OrderedJson item)
{
    OrderedJson event = typed("conversation.item.create");
    event.set(QStringLiteral("item"), std::move(item));
    return event;
}

}  // namespace

QByteArray sessionUpdate(const VoiceSessionConfig& config)
{
    OrderedJson transcription = OrderedJson::object();
    transcription.set(QStringLiteral("model"), "whisper-1");
    // Without a language the key is left out, not sent empty, and the model detects the language
    // itself.
    if (config.transcriptionLanguage)
        transcription.set(QStringLiteral("language"), *config.transcriptionLanguage);

    const VoiceTurnDetection& vad = config.turnDetection;
    OrderedJson turn = OrderedJson::object();
    turn.set(QStringLiteral("type"), "server_vad")
        .set(QStringLiteral("threshold"), vad.threshold)
        .set(QStringLiteral("prefix_padding_ms"), vad.prefixPaddingMs)
        .set(QStringLiteral("silence_duration_ms"), vad.silenceDurationMs);
    // The test is for presence, not for the value: an optional holding false still sends
    // "create_response": false, and only an empty one omits the key.
    if (vad.createResponse)
        turn.set(QStringLiteral("create_response"), *vad.createResponse);

    OrderedJson session = OrderedJson::object();
    session.set(QStringLiteral("modalities"), QStringList{QStringLiteral("text"), QStringLiteral("audio")})
        .set(QStringLiteral("instructions"), config.instructions)
        .set(QStringLiteral("voice"), config.voice)
        .set(QStringLiteral("input_audio_format"), "pcm16")
        .set(QStringLiteral("output_audio_format"), "pcm16");
    // The transcription object is built above in either case and simply discarded when this is
    // off.
    if (config.inputTranscription)
        session.set(QStringLiteral("input_audio_transcription"), std::move(transcription));
    session.set(QStringLiteral("turn_detection"), std::move(turn)).set(QStringLiteral("tools"), config.tools);
    if (config.toolChoiceAuto)
        session.set(QStringLiteral("tool_choice"), "auto");

    OrderedJson event = typed("session.update");
    event.set(QStringLiteral("session"), std::move(session));
    return event.toJson();
}

QByteArray userText(const QString& text)
{
    // The text sits in a content array inside the item: "Hi" gives an item with role "user" and
    // content [{"type":"input_text","text":"Hi"}].
    OrderedJson part = OrderedJson::object();
    part.set(QStringLiteral("type"), "input_text").set(QStringLiteral("text"), text);
    OrderedJson content = OrderedJson::array();
    content.append(std::move(part));
    OrderedJson item = OrderedJson::object();
    item.set(QStringLiteral("type"), "message")
        .set(QStringLiteral("role"), "user")
        .set(QStringLiteral("content"), std::move(content));
    return conversationItem(std::move(item)).toJson();
}

QByteArray responseCreate() { return QByteArrayLiteral(R"({"type":"response.create"})"); }

QByteArray audioAppend(const QByteArray& pcm)
{
    OrderedJson event = typed("input_audio_buffer.append");
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. It writes 4 characters for
    // every 3 bytes: a 4800-byte chunk (100 ms) becomes 6400 characters.
    event.set(QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64()));
    return event.toJson();
}

QByteArray clearInput() { return QByteArrayLiteral(R"({"type":"input_audio_buffer.clear"})"); }

QByteArray toolOutput(const QString& callId, const QString& output)
{
    OrderedJson item = OrderedJson::object();
    // The output goes in as a JSON string, not as a nested object, so the quotes of {"ok":true}
    // are escaped in the event. The call id must be the one the server gave, since it ties the
    // answer to its call.
    item.set(QStringLiteral("type"), "function_call_output")
        .set(QStringLiteral("call_id"), callId)
        .set(QStringLiteral("output"), output);
    return conversationItem(std::move(item)).toJson();
}

}  // namespace zorva::voice_events
