#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/voice/voice_session_config.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <QUrl>

// What the notes dictation tells the voice proxy and what its tools send to the server. Pure
// functions of their inputs: the local zone and the moment are given, never read here.
namespace zorva::notes_dictation {

inline constexpr const char* kReplyFileName = "notes_ai.wav";
inline constexpr const char* kCreateNote = "create_note";
inline constexpr const char* kGetNotes = "get_notes";
inline constexpr const char* kCreateEvent = "create_event";
inline constexpr const char* kGetEvents = "get_events";
// How far ahead "get_events" looks.
inline constexpr qint64 kEventsWindowSeconds = 30LL * 24 * 60 * 60;

// `now` as wall-clock time in `zone`, ISO-8601 without a zone suffix ("2026-03-05T09:07:02.125").
QString localIso(const Instant& now, const QTimeZone& zone);

// The zone's name and whole-hour offset as the model reads them: "MSK (UTC+3", "EST (UTC-5".
QString zoneLabel(const Instant& now, const QTimeZone& zone);

// The model's instructions: Russian for "ru", English for any other language, with the zone and
// the local date and time.
QString instructions(const QString& languageCode, const QTimeZone& zone, const Instant& now);

// The four tool definitions, in the order the model is given them.
OrderedJson tools();

// The whole session: the transcription in `languageCode`, server turn detection that leaves the
// answers to the client, one greeting after the configuration, the microphone open while an
// answer plays and each answer played as the model sent it.
VoiceSessionConfig sessionConfig(const QUrl& baseUrl, const QString& languageCode, const QTimeZone& zone,
                                 const Instant& now);

// The POST "/calendar" body of a "create_event" call. A time without zone is read in `zone`.
// Throws std::runtime_error when "reminderAt" is given but is not a text.
OrderedJson createEventBody(const QJsonObject& arguments, const QTimeZone& zone);

// "/calendar?from=<now>&to=<now + 30 days>", both local ISO-8601 without zone.
QString upcomingEventsPath(const Instant& now, const QTimeZone& zone);

}  // namespace zorva::notes_dictation
