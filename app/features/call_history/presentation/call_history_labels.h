#pragma once

#include "app/core/utils/instant.h"
#include "app/features/call_history/domain/call_entry.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace zorva {

class AppLocalizations;

// The labels of the call history's screens. Each has its own rule, kept apart on purpose: the
// history card and the call details count "yesterday" from the moment one day before now, the
// recordings compare days of the month only, and the two duration forms differ below a minute.
// `l10n` may be null: the English words are used then. Times are shown in local time, and in the
// digits of the table's language.
namespace call_labels {

// A call's length in the table's words: "45s", "3m 07s", "1h 05m" in English.
QString fmtDuration(std::int64_t seconds, const AppLocalizations* l10n);
// A call's start: "Today, 09:05", "Yesterday, 23:59" (same date as now minus 86,400 s), else
// "07.03.2026, 09:05".
QString fmtDate(const Instant& time, const Instant& now, const AppLocalizations* l10n);
// A recording's date: today when less than a day ago on the same day of the month; yesterday when
// at most one whole day ago and the day of the month is one less; else the full date.
QString formatDate(const Instant& time, const Instant& now, const AppLocalizations* l10n);
// A recording's length: "0m 45s", "1h 00m" in English (no form with seconds alone).
QString formatDuration(std::int64_t seconds, const AppLocalizations* l10n);
// A player position: minutes within the hour and seconds, "05:03"; whole hours are dropped.
QString fmtPosition(std::int64_t milliseconds);
// A summary card's date: "5.03 14:07".
QString summaryCardDate(const Instant& time);
// The whole minutes ("15 min") and the task count ("2 tasks"), in the table's plural forms.
QString minutesLabel(std::int64_t seconds, const AppLocalizations* l10n);
QString tasksLabel(std::int64_t count, const AppLocalizations* l10n);
// The first `limit` UTF-16 code units and "..." when the text is longer; else the text itself.
QString cutToCodeUnits(const QString& text, int limit);
// The other party of a call as the reader sees it: the assistant, an unnamed participant and a
// mesh device in the table's words.
QString partyName(const CallEntry& row, const AppLocalizations* l10n);

// Playback speeds: 1 → 1.5 → 2 → 1; anything else → 1. The label: "1x", "1.5x".
double nextSpeed(double current);
QString speedLabel(double speed);

// The file name a downloaded recording gets: "zorva_rec_<ms>_" and the URL's last path segment
// ("recording.mp3" for an empty path or "/", ".mp3" appended when it has no dot). The segment is
// made one plain name: separators, control characters and ".." become "_", and it is cut to a
// length that every file system takes.
QString recordingFileName(const QUrl& url, std::int64_t nowMs);
inline constexpr int kMaxRecordingNameLength = 100;

// Readers of the screens' records: a value of another JSON type reads as absent.
QString textOf(const QJsonObject& object, const QString& key);
std::optional<std::int64_t> intOf(const QJsonObject& object, const QString& key);
std::optional<bool> boolOf(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> objectOf(const QJsonObject& object, const QString& key);
// The time of an ISO-8601 text in local time; `now` (in local time) when absent or unparseable.
Instant timeOf(const QJsonObject& object, const QString& key, const Instant& now);
// A list of texts; other elements are left out.
QStringList textsOf(const QJsonObject& object, const QString& key);
// How one list element reads as text: a text as it is, a number as written, an object by its
// "displayName" or "name" text, anything else empty.
QString itemText(const QJsonValue& value);
// The elements of "participants" joined with ", ", empty ones left out.
QString participantsText(const QJsonObject& object);

}  // namespace call_labels

}  // namespace zorva
