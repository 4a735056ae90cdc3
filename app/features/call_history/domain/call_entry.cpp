/*
 * Turns one server history item into a row, and a row into the name a reader sees. Reading stores
 * only the names the record holds plus a party kind, and callPartyName() later fills the gaps with
 * the reader's words, so the same row can be shown in any language. A value of the wrong type
 * leaves fromJson() as an exception, and no half-read row gets out.
 */
#include "app/features/call_history/domain/call_entry.h"

#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"

#include <QJsonArray>
#include <QStringList>

namespace zorva {

namespace {

const QString kType = QStringLiteral("CallHistoryItem");

bool nonEmptyText(const JsonReader& reader, const QString& key)
{
    // An empty text counts as absent, so a summary of "" does not mark the call as having one.
    const std::optional<QString> text = reader.optionalString(key);
    return text && !text->isEmpty();
}

}  // namespace

bool CallEntry::hasAiTwinSummary() const { return aiTwinSummary && !aiTwinSummary->trimmed().isEmpty(); }

CallEntry CallEntry::fromJson(const QJsonObject& json, const Clock& clock)
{
    const JsonReader r(json, kType);
    CallEntry e;
    const std::vector<QJsonObject> participants =
        r.list<QJsonObject>(QStringLiteral("participants"),
                            [](const QJsonValue& v) { return jsonObject(v, QStringLiteral("participant")); });
    e.withAi = r.boolean(QStringLiteral("withAi"));

    // The assistant is the other party only when nobody else took part; an AI call with a
    // participant is named after that participant.
    if (e.withAi && participants.empty()) {
        e.party = CallParty::Assistant;
    } else {
        QStringList given;
        for (const QJsonObject& participant : participants) {
            const JsonReader p(participant, QStringLiteral("CallHistoryParticipant"));
            // The empty name is kept here to hold the participant's place, but left out of the
            // joined name. For "Anna" and an unnamed second participant, participantNames is
            // {"Anna", ""} and name is "Anna".
            e.participantNames << p.string(QStringLiteral("displayName"), QString());
            if (!e.participantNames.constLast().isEmpty())
                given << e.participantNames.constLast();
        }
        e.name = given.join(QStringLiteral(", "));
        e.party = participants.empty() ? CallParty::Unknown : CallParty::Named;
    }
    // A row has room for one avatar and one user id, so a call with several participants takes
    // both from the first.
    if (!participants.empty()) {
        const JsonReader first(participants.front(), QStringLiteral("CallHistoryParticipant"));
        e.avatarUrl = first.optionalString(QStringLiteral("avatarUrl"));
        e.userId = first.optionalString(QStringLiteral("userId"));
    }

    if (const std::optional<QJsonObject> summary = r.optionalObject(QStringLiteral("meetingSummary"))) {
        const JsonReader s(*summary, QStringLiteral("MeetingSummary"));
        e.hasSummary = nonEmptyText(s, QStringLiteral("summary"));
        e.hasRecording = nonEmptyText(s, QStringLiteral("recordingUrl"));
    }
    e.aiTwinSummary = r.optionalString(QStringLiteral("aiTwinSummary"));
    // Read from the raw object, not through the reader, so that a value that is not a list leaves
    // the transcript unset and does not throw.
    const QJsonValue transcript = json.value(QStringLiteral("aiTwinTranscript"));
    if (transcript.isArray()) {
        QList<QJsonObject> turns;
        for (const QJsonValue& turn : transcript.toArray())
            if (turn.isObject())
                turns.append(turn.toObject());
        e.aiTwinTranscript = std::move(turns);
    }

    e.id = r.string(QStringLiteral("id"));
    const std::optional<QString> startedAt = r.optionalString(QStringLiteral("startedAt"));
    // A missing text and one that does not parse both end as an empty optional, which then falls
    // back to the clock.
    const std::optional<Instant> parsed = startedAt ? Instant::parse(*startedAt) : std::nullopt;
    e.startedAt = parsed ? *parsed : clock.now().toLocal();
    e.durationSec = r.optionalWholeInt(QStringLiteral("durationSec"));
    // Read only for its type: no row shows the direction of a server call.
    (void)r.optionalBool(QStringLiteral("isOutgoing"));
    e.isMissed = r.boolean(QStringLiteral("isMissed"));
    e.conversationId = r.optionalString(QStringLiteral("conversationId"));
    return e;
}

QString callPartyName(const CallEntry& entry, const CallPartyWords& words)
{
    switch (entry.party) {
    case CallParty::Assistant: return words.assistant;
    case CallParty::Unknown: return words.unknown;
    case CallParty::MeshDevice:
        // A device key is put into words only while no name is known. Without a wording function
        // the bare key text is shown.
        if (entry.name.isEmpty())
            return words.meshDevice ? words.meshDevice(entry.meshDevice) : entry.meshDevice;
        break;
    case CallParty::Named: break;
    }
    // The list comes before the joined name because it still knows who was unnamed: {"Anna", ""}
    // becomes "Anna" and the word for unknown. Mesh rows have no such list and fall through to
    // name.
    if (!entry.participantNames.isEmpty()) {
        QStringList names;
        for (const QString& name : entry.participantNames)
            names << (name.isEmpty() ? words.unknown : name);
        return names.join(QStringLiteral(", "));
    }
    return entry.name.isEmpty() ? words.unknown : entry.name;
}

}  // namespace zorva
