// The call screen's recording: the consent protocol its clients speak over the room's data
// messages, and the record control that starts and ends the server's recorder.

#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QJsonDocument>
#include <QPointer>

namespace zorva {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The type is set first, and the callers add their fields after it.
OrderedJson message(const QString& type)
{
    OrderedJson m = OrderedJson::object();
    m.set(QStringLiteral("type"), type);
    return m;
}

// Runs detached, so everything it needs is taken by value: the shared room stays alive until the
// send is over, even if the controller is gone by then. Nobody awaits the result, hence a failure
// is only logged.
QCoro::Task<> publishDetached(std::shared_ptr<Room> room, QByteArray payload, QStringList to, QString errorTag)
{
    try {
        co_await room->publishData(payload, to);
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << errorTag + QString::fromUtf8(e.what());
    }
}

}  // namespace

// Empty while there is no room. Callers test for that before comparing, so that a missing identity
// is not taken for an initiator.
QString VoiceCallController::localIdentity() const
{
    return state_.room ? state_.room->localParticipant().identity : QString();
}

// Looks the name up among the room's remote participants, and gives a generic text when the
// identity is unknown or has no name.
QString VoiceCallController::participantName(const QString& identity) const
{
    const RemoteParticipant* participant = state_.room ? state_.room->remoteParticipant(identity) : nullptr;
    return participant && !participant->name.isEmpty() ? participant->name : ui_.texts().voiceParticipant();
}

// Decides whether a sender may steer the session. With a known initiator only that one may: if A
// began it, an end message from B that names B gives false. With no initiator known, a message
// passes only while nothing is running. The exception comes first: when a recorder runs whose
// starter is unknown, a consent request may introduce its sender.
bool VoiceCallController::speaksForRecording(const QString& type, const QString& sender) const
{
    if (type == CallDataMessage::kConsentRequest && recorderStarterUnknown_)
        return true;
    if (state_.recordingInitiatorId)
        return *state_.recordingInitiatorId == sender;
    return !state_.isRecording && !state_.transcriptionActive;
}

QString VoiceCallController::localName() const
{
    const QString name = state_.room ? state_.room->localParticipant().name : QString();
    return name.isEmpty() ? ui_.texts().voiceParticipant() : name;
}

// Runs a step once after a delay, unless the controller was closed meanwhile. The steps still test
// the state themselves, since it may have changed while the timer ran.
void VoiceCallController::later(std::chrono::milliseconds delay, std::function<void()> step)
{
    oneShots_.push_back(services_.clock.startTimer(delay, false, [this, step = std::move(step)] {
        if (!closed_)
            step();
    }));
}

// ---- sending ------------------------------------------------------------------------------------

void VoiceCallController::publish(const QStringList& identities, OrderedJson message)
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        return;
    // The counter makes each message of this sender distinct: with identity "alice" and the
    // counter at 7 the id is "alice_7", the next one "alice_8". Receivers use it to drop repeats.
    const QString msgId = localIdentity() + QLatin1Char('_') + QString::number(dataMsgCounter_++);
    const QString type = message.toJsonValue().toObject().value(QStringLiteral("type")).toString();
    // An empty recipient list means the whole room, which is how broadcastData uses this method.
    const bool directed = !identities.isEmpty();
    if (directed)
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] sendDataTo " + identities.join(QLatin1Char(','))
                + " type=" + type;
    else
        qCInfo(lcVoiceCall).noquote() << QStringLiteral("[VoiceCall] broadcastData type=%1 to %2 participants")
                                             .arg(type)
                                             .arg(room->remoteParticipants().size());
    // Without an identity of one's own nothing is sent: the id would lack its sender, and
    // receivers match initiatorId against the sender.
    if (room->localParticipant().identity.isEmpty())
        return;
    const QByteArray payload = encodeCallDataMessage(std::move(message), msgId);
    startDetached(publishDetached(room, payload, identities,
                                  directed ? QStringLiteral("[VoiceCall] sendDataTo error: ")
                                           : QStringLiteral("[VoiceCall] broadcastData error: ")),
                  QStringLiteral("[VoiceCall]"));
}

void VoiceCallController::broadcastData(OrderedJson message) { publish({}, std::move(message)); }

void VoiceCallController::sendDataTo(const QStringList& identities, OrderedJson message)
{
    publish(identities, std::move(message));
}

// ---- receiving ----------------------------------------------------------------------------------

void VoiceCallController::handleDataReceived(const DataReceivedEvent& event)
{
    // A message passes its gates in a fixed order: it must have a type, come from the initiator
    // where the type demands that, and not be a repeat. Only then does it reach a handler.
    if (!alive())
        return;
    try {
        const CallDataMessage received = CallDataMessage::decode(event.data);
        if (!received.type)
            return;
        const QString& type = *received.type;
        if (CallDataMessage::requiresInitiatorSender(type)) {
            // The body's claim has to equal the identity the room reports for the sender, so
            // nobody can start or end a session in another's name.
            const std::optional<QString> initiator =
                JsonReader(received.body, QStringLiteral("data message")).optionalString(QStringLiteral("initiatorId"));
            if (!initiator || event.identity.isEmpty() || *initiator != event.identity)
                return;
            // Naming oneself the initiator is not enough: a session this screen knows is started,
            // ended and refused by the participant who began it, never by another who says so.
            if (!speaksForRecording(type, event.identity)) {
                qCInfo(lcVoiceCall).noquote() << "[VoiceCall] " + type + " from " + event.identity
                        + " dropped: not the initiator of the current session";
                return;
            }
        }
        // Checked after the sender and kept per sender, so nobody can spend another's ids ahead.
        if (received.msgId && !seenDataMsgIds_.add(event.identity + QLatin1Char('\n') + *received.msgId))
            return;
        // A type that matches none of these branches is ignored.
        if (type == CallDataMessage::kConsentRequest)
            onConsentRequest(event.identity, received.body);
        else if (type == CallDataMessage::kConsentResponse)
            onConsentResponse(event.identity, received.body);
        else if (type == CallDataMessage::kApproved)
            onRecordingApproved(event.identity, received.body);
        else if (type == CallDataMessage::kDenied)
            onRecordingDenied(received.body);
        else if (type == CallDataMessage::kDeniedLate)
            onRecordingDeniedLate(received.body);
        else if (type == CallDataMessage::kEnded)
            onRecordingEnded();
        else if (type == CallDataMessage::kTranscriptionStatus)
            onTranscriptionStatus(event.identity, received.body);
    } catch (const std::exception& e) {
        // Whatever decoding or a handler throws ends here, so a malformed message costs only
        // itself and the call goes on.
        qCWarning(lcVoiceCall).noquote() << "[VoiceCall] DataReceived parse error: " + QString::fromUtf8(e.what());
    }
}

// ---- the initiator --------------------------------------------------------------------------------

void VoiceCallController::requestRecordingConsent()
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        return;
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _requestRecordingConsent: consentPending="
            + flag(state_.consentPending) + " isRecording=" + flag(state_.isRecording)
            + " transcriptionActive=" + flag(state_.transcriptionActive);
    // One session at a time: while a question is open or something is being recorded, a new
    // request is dropped.
    if (state_.consentPending || state_.isRecording || state_.transcriptionActive)
        return;
    const QString self = localIdentity();
    const QString name = localName();
    QMap<QString, VoiceCallState::ConsentEntry> entries;
    // Only persons are asked. An entry for anything else might never be answered, and
    // checkAllConsented waits for every entry.
    for (const RemoteParticipant& p : room->remoteParticipants())
        if (call_identities::isPerson(p.identity))
            entries.insert(p.identity, {p.name, std::nullopt});
    // Set before anything is sent, because onConsentResponse accepts answers only while the local
    // participant is the initiator.
    state_.recordingInitiatorId = self;
    state_.recordingInitiatorName = name;
    // With nobody to ask, approval is immediate and the recorder is started without any request.
    if (entries.isEmpty()) {
        state_.recordingApproved = true;
        redraw();
        startDetached(startApprovedSession(false), QStringLiteral("[VoiceCall]"));
        return;
    }
    // Has to be true before the request goes out: the first attempt runs inside the call below and
    // sends nothing unless consent is pending.
    state_.consentPending = true;
    state_.consentEntries = entries;
    redraw();
    sendConsentRequestWithRetry(self, name);
}

// Plans four attempts at once: the first runs immediately, the other three after their delays in
// kConsentAttempts. Each goes through publish and gets a new message id, so the receivers'
// duplicate check does not swallow a repeat. Those who have the dialog open or have agreed already
// ignore it in onConsentRequest.
void VoiceCallController::sendConsentRequestWithRetry(QString initiatorId, QString initiatorName)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto send = [this, attempt, initiatorId, initiatorName] {
            if (!alive() || !state_.consentPending)
                return;
            // True while at least one person has given no answer. With Bob agreed and Eve silent,
            // the next attempt is still sent, and to the whole room, not to Eve alone.
            const bool unanswered =
                std::any_of(state_.consentEntries.cbegin(), state_.consentEntries.cend(),
                            [](const VoiceCallState::ConsentEntry& e) { return !e.accepted.has_value(); });
            // The first attempt is sent regardless; a later one only when somebody still owes an
            // answer.
            if (attempt > 0 && !unanswered)
                return;
            qCInfo(lcVoiceCall).noquote() << QStringLiteral("[VoiceCall] Sending consent request attempt %1/4 "
                                                            "forTranscription=%2")
                                                 .arg(attempt + 1)
                                                 .arg(flag(state_.recordingForTranscription));
            OrderedJson request = message(CallDataMessage::kConsentRequest);
            request.set(QStringLiteral("initiatorId"), initiatorId);
            request.set(QStringLiteral("initiatorName"), initiatorName);
            if (state_.recordingForTranscription)
                request.set(QStringLiteral("forTranscription"), true);
            broadcastData(std::move(request));
        };
        if (attempt == 0)
            send();
        else
            later(kConsentAttempts[attempt], send);
    }
}

void VoiceCallController::onConsentResponse(const QString& sender, const QJsonObject& body)
{
    if (!alive())
        return;
    const JsonReader reader(body, QStringLiteral("recording_consent_response"));
    const bool accepted = reader.boolean(QStringLiteral("accepted"));
    // The room's name for the sender, not the one the answer gives itself.
    const QString responderName = participantName(sender);
    const QString self = localIdentity();
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _onConsentResponse from=" + sender + " accepted=" + flag(accepted)
            + " initiator=" + state_.recordingInitiatorId.value_or(QStringLiteral("null")) + " local=" + self
            + " consentPending=" + flag(state_.consentPending)
            + " entries=" + QStringList(state_.consentEntries.keys()).join(QLatin1Char(','));
    // Answers are broadcast, so everybody in the room receives them. Only the initiator with an
    // open question acts on them.
    if (state_.recordingInitiatorId != self || self.isEmpty() || !state_.consentPending)
        return;
    // The lookup keeps the index operator from creating an entry for somebody who was not asked.
    if (state_.consentEntries.contains(sender))
        state_.consentEntries[sender] = {responderName, accepted};
    if (accepted) {
        checkAllConsented();
        return;
    }
    // One refusal settles the question, which also stops the attempts still waiting on their
    // timers.
    state_.consentPending = false;
    // If the recording already runs, the refusal comes from a late joiner: it goes on for the
    // others, and the room hears that this person leaves. Otherwise nothing has started, and the
    // whole session is cancelled below.
    if (state_.isRecording && state_.recordingApproved) {
        state_.consentEntries.remove(sender);
        OrderedJson late = message(CallDataMessage::kDeniedLate);
        late.set(QStringLiteral("initiatorId"), self);
        late.set(QStringLiteral("declinedBy"), responderName);
        broadcastData(std::move(late));
        ui_.showSnack(ui_.texts().voicePeerDeclinedRecordingLeaves(isolatedName(responderName, kMaxQuotedNameLength)),
                      CallSnackKind::Plain, 3000);
        redraw();
        return;
    }
    OrderedJson denied = message(CallDataMessage::kDenied);
    denied.set(QStringLiteral("initiatorId"), self);
    denied.set(QStringLiteral("declinedBy"), responderName);
    broadcastData(std::move(denied));
    ui_.showSnack(ui_.texts().voicePeerDeclinedRecording(isolatedName(responderName, kMaxQuotedNameLength)),
                  CallSnackKind::Plain, 3000);
    resetRecordingState();
}

void VoiceCallController::checkAllConsented()
{
    if (!alive() || !state_.consentPending)
        return;
    if (state_.consentEntries.isEmpty())
        return;
    // The comparison is with an optional, so no answer and a refusal both count as not agreed. Bob
    // true and Eve unanswered returns here; once Eve agrees the loop runs through.
    for (const VoiceCallState::ConsentEntry& entry : std::as_const(state_.consentEntries))
        if (entry.accepted != true)
            return;
    // Cleared before the start, so a further answer or a waiting attempt cannot start the session
    // a second time.
    state_.consentPending = false;
    state_.recordingApproved = true;
    redraw();
    // The argument is true when something is already running: the consent was then a late
    // joiner's, and the recorder must not be started again.
    startDetached(startApprovedSession(state_.isRecording || state_.transcriptionActive),
                  QStringLiteral("[VoiceCall]"));
}

// Everyone agreed (or nobody had to): the recorder starts first, and only once it runs does the
// room hear "recording_approved", so nobody believes in a recording that does not exist.
QCoro::Task<> VoiceCallController::startApprovedSession(bool lateJoinerAgreed)
{
    // Both values are read before the await, as the state may change while the recorder starts.
    const bool alone = state_.consentEntries.isEmpty();
    const bool forTranscription = state_.recordingForTranscription;
    auto approved = [this, forTranscription] {
        OrderedJson m = message(CallDataMessage::kApproved);
        m.set(QStringLiteral("initiatorId"), state_.recordingInitiatorId.value_or(QString()));
        m.set(QStringLiteral("initiatorName"), state_.recordingInitiatorName);
        m.set(QStringLiteral("forTranscription"), forTranscription);
        broadcastData(std::move(m));
    };
    // The recorder is running already, so it is enough to repeat the approval, from which the
    // newcomer's screen learns about the session.
    if (lateJoinerAgreed) {
        ui_.showSnack(ui_.texts().voiceNewParticipantAgreed(), CallSnackKind::Plain, 3000);
        approved();
        co_return;
    }
    QPointer<VoiceCallController> self(this);
    const std::optional<QString> failure = co_await startRecorderFor(forTranscription);
    if (!self || !alive())
        co_return;
    // The others have already marked the session as approved. The end message clears that on their
    // screens, and the reset does the same here, so that a new request can be made.
    if (failure) {
        ui_.showSnack(*failure, CallSnackKind::Error, 3000);
        OrderedJson ended = message(CallDataMessage::kEnded);
        ended.set(QStringLiteral("initiatorId"), localIdentity());
        broadcastData(std::move(ended));
        resetRecordingState();
        co_return;
    }
    // If nobody was asked, there is no agreement to announce.
    if (!alone)
        ui_.showSnack(ui_.texts().voiceAllAgreedRecording(), CallSnackKind::Plain, 3000);
    approved();
}

// ---- the asked participant ------------------------------------------------------------------------

void VoiceCallController::onConsentRequest(const QString& sender, const QJsonObject& body)
{
    if (!alive())
        return;
    const JsonReader reader(body, QStringLiteral("recording_consent_request"));
    const QString initiatorId = reader.string(QStringLiteral("initiatorId"));
    // The dialog names the asker as the room knows them: a name the request gives itself could be
    // anybody's.
    const QString initiatorName = participantName(sender);
    const bool recordingActive = reader.boolean(QStringLiteral("recordingActive"));
    const bool forTranscription = reader.boolean(QStringLiteral("forTranscription"));
    // A participant is not asked about a request of their own.
    if (initiatorId == localIdentity())
        return;
    // The initiator repeats the request, so one that belongs to a session already running or
    // already agreed to must not open the dialog again.
    const bool sameInitiator = state_.recordingInitiatorId == initiatorId;
    if ((state_.isRecording || state_.transcriptionActive) && sameInitiator)
        return;
    if (state_.recordingApproved && sameInitiator)
        return;
    // Covers the repeats that arrive while the user is still deciding.
    if (state_.consentDialogShowing)
        return;
    // Recorded before the user answers: from here on speaksForRecording accepts session messages
    // from this participant only, including a withdrawal that closes the dialog.
    state_.recordingInitiatorId = initiatorId;
    state_.recordingInitiatorName = initiatorName;
    state_.recordingForTranscription = forTranscription;
    // The starter is known now, so the exception for consent requests ends.
    recorderStarterUnknown_ = false;
    startDetached(showConsentDialog(initiatorId, initiatorName, forTranscription, recordingActive),
                  QStringLiteral("[VoiceCall]"));
}

QCoro::Task<> VoiceCallController::showConsentDialog(QString initiatorId, QString initiatorName, bool forTranscription,
                                                     bool recordingActive)
{
    if (state_.consentDialogShowing || !alive())
        co_return;
    QPointer<VoiceCallController> self(this);
    // Raised before the await, because the next attempt may arrive while the dialog is open.
    state_.consentDialogShowing = true;
    redraw();
    const ConsentDialogRequest request{isolatedName(initiatorName, kMaxQuotedNameLength), forTranscription,
                                       recordingActive};
    const std::optional<bool> answer = co_await ui_.showConsentDialog(request);
    if (!self || closed_)
        co_return;
    state_.consentDialogShowing = false;
    redraw();
    // A dialog that ends without an answer sends none; silence is neither an agreement nor a
    // refusal.
    if (!answer || !alive())
        co_return;
    // Noted before the answer goes out, since respondToConsent clears the initiator. When the
    // initiator then announces the refusal, onRecordingDeniedLate finds the id here and does not
    // tell the decliner about themselves.
    if (recordingActive && !*answer)
        declinedRunningFrom_.insert(initiatorId);
    respondToConsent(*answer);
    if (recordingActive && !*answer)
        startDetached(declineAndLeave(), QStringLiteral("[VoiceCall]"));
}

// Sends the answer to the whole room, though only the initiator acts on it. Agreeing marks the
// session as approved but not as running; that follows from later messages. Refusing forgets the
// session on this screen.
void VoiceCallController::respondToConsent(bool accepted)
{
    OrderedJson response = message(CallDataMessage::kConsentResponse);
    response.set(QStringLiteral("accepted"), accepted);
    response.set(QStringLiteral("responderId"), localIdentity());
    response.set(QStringLiteral("responderName"), localName());
    broadcastData(std::move(response));
    if (accepted) {
        state_.recordingApproved = true;
        redraw();
    } else {
        resetRecordingState();
    }
}

// Declining a recording that already runs means leaving: the microphone goes off at once and the
// call ends after the usual pause, whether or not the initiator's notice ever arrives.
QCoro::Task<> VoiceCallController::declineAndLeave()
{
    QPointer<VoiceCallController> self(this);
    ui_.showSnack(ui_.texts().voiceDeclinedRecording(), CallSnackKind::Plain, 3000);
    // The screen shows the microphone as off at once, without waiting for the room to confirm it.
    state_.isMuted = true;
    redraw();
    // The timer is set before the await below, so the hang-up does not depend on the microphone
    // call returning or succeeding.
    later(kDeclinedLeaveDelay, [this] {
        if (alive())
            startDetached(hangUp(), QStringLiteral("[VoiceCall]"));
    });
    // The local shared pointer keeps the room alive during the await, even if the state lets go of
    // it.
    if (std::shared_ptr<Room> room = state_.room) {
        try {
            co_await room->setMicrophoneEnabled(false);
        } catch (const std::exception& e) {
            logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] mic disable error:"), e);
        }
    }
    if (!self)
        co_return;
}

// ---- outcomes -------------------------------------------------------------------------------------

void VoiceCallController::onRecordingApproved(const QString& sender, const QJsonObject& body)
{
    if (!alive())
        return;
    const JsonReader reader(body, QStringLiteral("recording_approved"));
    const bool forTranscription = reader.boolean(QStringLiteral("forTranscription"));
    // The session is taken over whole, because the message also reaches people who never saw the
    // request, for example a newcomer.
    state_.recordingInitiatorId = reader.string(QStringLiteral("initiatorId"));
    state_.recordingInitiatorName = participantName(sender);
    state_.recordingApproved = true;
    state_.recordingForTranscription = forTranscription;
    // Only a transcription is marked as running here; isRecording is left as it is.
    if (forTranscription)
        state_.transcriptionActive = true;
    closeConsentDialog();
    redraw();
}

void VoiceCallController::onRecordingDenied(const QJsonObject& body)
{
    if (!alive())
        return;
    const std::optional<QString> declinedBy =
        JsonReader(body, QStringLiteral("recording_denied")).optionalString(QStringLiteral("declinedBy"));
    closeConsentDialog();
    resetRecordingState();
    // A refusal without a name is sent by endRecordingAtHangUp when the initiator leaves with the
    // question open. The session is cleared then too, but there is nobody to name.
    if (declinedBy)
        ui_.showSnack(ui_.texts().voicePeerDeclinedRecording(isolatedName(*declinedBy, kMaxQuotedNameLength)),
                      CallSnackKind::Plain, 3000);
}

void VoiceCallController::onRecordingDeniedLate(const QJsonObject& body)
{
    // Changes no recording state, as the recording goes on for those who stay; the message only
    // explains why somebody leaves.
    if (!alive())
        return;
    const JsonReader reader(body, QStringLiteral("recording_denied_late"));
    const QString name = reader.optionalString(QStringLiteral("declinedBy")).value_or(ui_.texts().voiceParticipant());
    // Display names are not unique: only the screen that declined this initiator's running
    // recording is the decliner, and it is already on its way out.
    if (declinedRunningFrom_.contains(reader.string(QStringLiteral("initiatorId"))))
        return;
    ui_.showSnack(ui_.texts().voicePeerDeclinedRecordingLeaves(isolatedName(name, kMaxQuotedNameLength)),
                  CallSnackKind::Plain, 3000);
}

void VoiceCallController::onRecordingEnded()
{
    if (!alive())
        return;
    closeConsentDialog();
    // Has to come before the reset, which clears the very fields this condition reads.
    if ((state_.isRecording || state_.transcriptionActive) && state_.recordingInitiatorId == localIdentity())
        startDetached(stopRecording(), QStringLiteral("[VoiceCall]"));
    resetRecordingState();
    ui_.showSnack(ui_.texts().voiceRecordingEnded(), CallSnackKind::Plain, 3000);
}

void VoiceCallController::onTranscriptionStatus(const QString& sender, const QJsonObject& body)
{
    // Only the recorder (or the server itself) knows whether a transcription runs.
    if (!alive() || !(sender.isEmpty() || sender == call_identities::kRecorder))
        return;
    // The flag follows the message both ways, so a transcription that stopped is switched off here
    // as well.
    state_.transcriptionActive =
        JsonReader(body, QStringLiteral("transcription_status")).boolean(QStringLiteral("active"));
    redraw();
}

// Returns to the state without a session. With the initiator unset and nothing running,
// speaksForRecording lets any participant begin a new one. An open dialog is not closed here, so
// the handlers that may have one call closeConsentDialog first.
void VoiceCallController::resetRecordingState()
{
    if (!alive())
        return;
    state_.recordingInitiatorId.reset();
    state_.recordingInitiatorName.clear();
    recorderStarterUnknown_ = false;
    state_.consentPending = false;
    state_.recordingApproved = false;
    state_.recordingForTranscription = false;
    state_.isRecording = false;
    state_.transcriptionActive = false;
    state_.consentEntries.clear();
    redraw();
}

// Stores the running session with the call's line, from where resumeRecordingOfLine can restore
// it.
void VoiceCallController::keepRecordingOnLine()
{
    if (!state_.roomName)
        return;
    // Stays empty unless something is running, and storing the empty value erases an earlier
    // session. A question still open is therefore not kept.
    std::optional<CallRecordingSession> session;
    if (state_.recordingInitiatorId && (state_.isRecording || state_.transcriptionActive))
        session = CallRecordingSession{*state_.recordingInitiatorId, state_.recordingInitiatorName, state_.isRecording,
                                       state_.transcriptionActive};
    services_.calls.setRecording(*state_.roomName, std::move(session));
}

// Counterpart of keepRecordingOnLine: takes the stored session back into the state. It reads the
// participant list, so that has to be filled before the call.
void VoiceCallController::resumeRecordingOfLine()
{
    if (!state_.roomName)
        return;
    const std::optional<CallLine> line = services_.calls.line(*state_.roomName);
    if (!line || !line->recording)
        return;
    const CallRecordingSession& session = *line->recording;
    // Only its initiator ends a recording, and leaving the room ends it too: one started by
    // someone who has left meanwhile is over.
    const bool initiatorHere = session.initiatorId == localIdentity()
        || std::any_of(state_.participants.begin(), state_.participants.end(),
                       [&](const RemoteParticipant& p) { return p.identity == session.initiatorId; });
    if (!initiatorHere) {
        // Erased from the line as well, so that the finished session is not found again next time.
        services_.calls.setRecording(*state_.roomName, std::nullopt);
        return;
    }
    state_.recordingInitiatorId = session.initiatorId;
    state_.recordingInitiatorName = session.initiatorName;
    state_.isRecording = session.isRecording;
    state_.transcriptionActive = session.transcriptionActive;
    // Only running sessions are stored, so the approval was given before.
    state_.recordingApproved = true;
}

void VoiceCallController::closeConsentDialog()
{
    if (state_.consentDialogShowing)
        ui_.closeConsentDialog();
}

// ---- late joiners and leavers ----------------------------------------------------------------------

void VoiceCallController::onRecordingLateJoiner(const QString& identity)
{
    // Only persons are asked for consent, and without a local identity this client cannot be the
    // initiator.
    if (!call_identities::isPerson(identity) || localIdentity().isEmpty())
        return;
    // All conditions are tested when the timer fires, not when the person joins: by then the
    // session may have ended or the joiner may have left.
    later(kLateJoinerDelay, [this, identity] {
        if (!alive() || !state_.room)
            return;
        const QString self = localIdentity();
        if (state_.recordingInitiatorId != self)
            return;
        const RemoteParticipant* joiner = state_.room->remoteParticipant(identity);
        const std::optional<QString> name = joiner ? std::optional<QString>(joiner->name) : std::nullopt;
        OrderedJson request = message(CallDataMessage::kConsentRequest);
        request.set(QStringLiteral("initiatorId"), self);
        request.set(QStringLiteral("initiatorName"), state_.recordingInitiatorName);
        // The question is still open, so the newcomer is added to those who have to agree before
        // the recorder starts.
        if (state_.consentPending) {
            state_.consentEntries.insert(identity, {name, std::nullopt});
        } else if (state_.isRecording && state_.recordingApproved) {
            // The earlier participants have agreed already. With the newcomer as the only entry,
            // checkAllConsented depends on that one answer.
            state_.consentEntries.clear();
            state_.consentEntries.insert(identity, {name, std::nullopt});
            state_.consentPending = true;
            // Tells the newcomer's screen that the recording runs, so that refusing there means
            // leaving the call.
            request.set(QStringLiteral("recordingActive"), true);
        } else {
            return;
        }
        redraw();
        // Sent to the newcomer alone; the others have had their request.
        sendDataTo({identity}, std::move(request));
    });
}

void VoiceCallController::onRecordingLeaver(const QString& identity)
{
    if (!alive())
        return;
    // A session ends with its initiator, here too where it was only agreed to or is still being
    // asked about: nobody else may end it, so a stale one would refuse every later request.
    if (state_.recordingInitiatorId == identity) {
        // The dialog is closed before the reset, since its question came from somebody who is
        // gone.
        closeConsentDialog();
        resetRecordingState();
    }
    // Someone who left no longer holds up the decision: if Bob agreed and Eve leaves without
    // answering, only Bob's entry remains and the recorder starts. The count of removed entries
    // limits the new check to people who were asked.
    if (state_.consentPending && state_.consentEntries.remove(identity) > 0)
        checkAllConsented();
}

// ---- the record control and the recorder -----------------------------------------------------------

void VoiceCallController::toggleRecordingWithConsent(bool forTranscription)
{
    const QString self = localIdentity();
    if (self.isEmpty())
        return;
    const bool mine = state_.recordingInitiatorId == self;
    // The same control ends what it began, including a request that is still waiting for answers.
    if (mine && (state_.isRecording || state_.transcriptionActive || state_.consentPending)) {
        endRecordingSession();
        return;
    }
    // Somebody else's session can be neither ended nor replaced from here.
    if ((state_.recordingApproved || state_.transcriptionActive) && !mine)
        return;
    // Set before the request, because both the consent message and the start of the recorder read
    // it from the state.
    state_.recordingForTranscription = forTranscription;
    requestRecordingConsent();
}

// Starts the server's recorder, with or without AI. The result is the text to show the user after
// a failure, and empty when nothing failed, so a value here means an error.
QCoro::Task<std::optional<QString>> VoiceCallController::startRecorderFor(bool withAi)
{
    if (!state_.roomName || !services_.remote)
        co_return std::nullopt;
    QPointer<VoiceCallController> self(this);
    std::optional<QString> failure;
    try {
        co_await services_.remote->startRecorder(*state_.roomName, withAi);
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << (withAi ? "[VoiceCall] Transcription start error: "
                                                    : "[VoiceCall] Recorder start error: ")
                + QString::fromUtf8(e.what());
        failure = callFailureText(e, ui_.texts());
    }
    // After closing, the caller still gets the result, but the state is left alone.
    if (!self || closed_)
        co_return failure;
    // The flag is raised only after the server has answered without an error, never in advance.
    if (!failure) {
        if (withAi)
            state_.transcriptionActive = true;
        else
            state_.isRecording = true;
        redraw();
    }
    co_return failure;
}

// This and the next method drop the failure text; the error has been logged by then.
QCoro::Task<> VoiceCallController::startRecording() { co_await startRecorderFor(false); }

QCoro::Task<> VoiceCallController::startTranscription() { co_await startRecorderFor(true); }

// Asks the server to stop, and logs an error without passing it on, so callers can detach or await
// it without handling exceptions.
QCoro::Task<> VoiceCallController::stopRecording()
{
    if (!state_.roomName || !services_.remote)
        co_return;
    QPointer<VoiceCallController> self(this);
    try {
        co_await services_.remote->stopRecorder(*state_.roomName);
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[VoiceCall] Recorder stop error: " + QString::fromUtf8(e.what());
    }
    if (!self || closed_)
        co_return;
    // Cleared even if the request failed. The transcription flag is not touched here;
    // resetRecordingState clears it.
    state_.isRecording = false;
    redraw();
}

// Ends the session for the whole room, and does nothing unless the local participant began it.
void VoiceCallController::endRecordingSession()
{
    const QString self = localIdentity();
    if (self.isEmpty() || state_.recordingInitiatorId != self)
        return;
    // Started before the reset below, which clears the flags tested here. The request runs
    // detached, so the room hears of the end without waiting for the server.
    if (state_.isRecording || state_.transcriptionActive)
        startDetached(stopRecording(), QStringLiteral("[VoiceCall]"));
    OrderedJson ended = message(CallDataMessage::kEnded);
    ended.set(QStringLiteral("initiatorId"), self);
    broadcastData(std::move(ended));
    resetRecordingState();
}

// Winds the session up while the room is still connected enough to carry a last message. For
// anybody but the initiator it only closes the dialog, so the recording goes on without them.
QCoro::Task<> VoiceCallController::endRecordingAtHangUp()
{
    closeConsentDialog();
    const QString self = localIdentity();
    if (self.isEmpty() || state_.recordingInitiatorId != self)
        co_return;
    if (state_.isRecording || state_.transcriptionActive) {
        OrderedJson ended = message(CallDataMessage::kEnded);
        ended.set(QStringLiteral("initiatorId"), self);
        broadcastData(std::move(ended));
        // Awaited here, unlike in endRecordingSession, so the caller can go on with the hang-up
        // after the server has answered or failed.
        co_await stopRecording();
    } else if (state_.consentPending) {
        // Nothing has started yet, so the open question is withdrawn: the denial closes the
        // dialogs of those asked, and without declinedBy it blames nobody.
        OrderedJson denied = message(CallDataMessage::kDenied);
        denied.set(QStringLiteral("initiatorId"), self);
        broadcastData(std::move(denied));
    }
}

}  // namespace zorva
