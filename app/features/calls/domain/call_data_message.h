#pragma once

#include "app/core/utils/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace zorva {

// One data message of a call room: a JSON object sent as UTF-8 in a reliable packet, naming its
// kind in "type" and, from our clients, a room-unique "msgId". This is the wire form only; what a
// message means is the call screen's.
struct CallDataMessage {
    // The consent protocol's kinds.
    static inline const QString kConsentRequest = QStringLiteral("recording_consent_request");
    static inline const QString kConsentResponse = QStringLiteral("recording_consent_response");
    static inline const QString kApproved = QStringLiteral("recording_approved");
    static inline const QString kDenied = QStringLiteral("recording_denied");
    static inline const QString kDeniedLate = QStringLiteral("recording_denied_late");
    static inline const QString kEnded = QStringLiteral("recording_ended");
    static inline const QString kTranscriptionStatus = QStringLiteral("transcription_status");
    static inline const QString kRecordingStatus = QStringLiteral("recording_status");

    std::optional<QString> type;  // none: the message has no "type"
    std::optional<QString> msgId;
    QJsonObject body;

    // Strict: malformed UTF-8, JSON that is not an object, or a "type" or "msgId" that is not text
    // throws JsonDecodeError (its text names the fault, never the content).
    static CallDataMessage decode(const QByteArray& payload);

    // The kinds only the session's initiator may send: each must come from the participant that
    // its "initiatorId" names.
    static bool requiresInitiatorSender(const QString& type);
};

// The payload of an outgoing message: `message` (an object) with "msgId" added, in UTF-8.
QByteArray encodeCallDataMessage(OrderedJson message, const QString& msgId);

// The message ids a call screen has handled. Bounded: once it holds more than kLimit ids it is
// emptied and starts again, so a long call never grows it.
class SeenDataMessageIds {
public:
    static constexpr int kLimit = 200;

    // True when `id` is new (and now remembered); false for a duplicate.
    bool add(const QString& id);
    int size() const { return int(ids_.size()); }

private:
    QSet<QString> ids_;
};

}  // namespace zorva
