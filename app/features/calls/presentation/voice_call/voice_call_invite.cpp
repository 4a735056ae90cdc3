// The call screen's top-bar actions: inviting another user into the call, copying the room's web
// link, leaving the screen while the call goes on; and the AI twin that may answer for a callee.

#include "app/core/api/api_exception.h"
#include "app/core/router/route_paths.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

// ---- adding a participant ------------------------------------------------------------------------

QCoro::Task<> VoiceCallController::addParticipant()
{
    // The screen's own room name wins over the one the calls service holds. With neither, or
    // without a search function, the action ends silently and no sheet opens.
    const std::optional<QString> roomName = state_.roomName ? state_.roomName : services_.calls.roomName();
    if (!roomName || roomName->isEmpty() || !services_.searchUsers)
        co_return;
    const QString conversation =
        (params_.convId ? params_.convId : services_.calls.conversationId()).value_or(QString());
    // The controller may be destroyed while the coroutine is suspended, so after an await this
    // pointer is tested before any member is touched.
    QPointer<VoiceCallController> self(this);
    const std::optional<UserSearchEntity> chosen = co_await ui_.showUserSearch(services_.searchUsers);
    if (!self || closed_ || !chosen)
        co_return;
    const QString who =
        chosen->username && !chosen->username->isEmpty() ? QStringLiteral("@") + *chosen->username : chosen->email;
    try {
        // The join comes first because its exception skips inviteToCall: a user is invited only
        // when the join did not fail.
        if (services_.remote)
            co_await services_.remote->joinRoom(*roomName);
        if (!self || closed_)
            co_return;
        if (services_.inviteToCall)
            services_.inviteToCall(conversation, *roomName, chosen->id);
    } catch (const std::exception& e) {
        if (!self || closed_)
            co_return;
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] adding a participant failed"), e);
        // No answer, or a call that is gone, is said as such; any refusal is the invitation failing.
        const QString key = failureMessageKey(e);
        // The tests trace this choice: statuses 400, 403 and 500 end in voiceInviteFailed("@eve"),
        // while 404 keeps the text that callFailureText picks, that the call was not found.
        const bool refused = key == QLatin1String("error.general") || key == QLatin1String("error.forbidden");
        ui_.showSnack(refused ? ui_.texts().voiceInviteFailed(who) : callFailureText(e, ui_.texts()),
                      CallSnackKind::Error, 3000);
        co_return;
    }
    ui_.showSnack(ui_.texts().voiceInvitationSent(who), CallSnackKind::Success, 3000);
}

// ---- the room link --------------------------------------------------------------------------------

QString VoiceCallController::roomLink(const QString& publicWebBaseUrl, const QString& code)
{
    QString base = publicWebBaseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Escaping keeps the code a single path segment; its own slash, question mark or hash would
    // otherwise start another segment, a query or a fragment.
    return base + QStringLiteral("/room/") + escapePathSegment(code);
}

void VoiceCallController::copyRoomLink()
{
    // A non-empty public code is preferred; the room name stands in when the route carries none.
    const std::optional<QString> code =
        params_.publicCode && !params_.publicCode->isEmpty() ? params_.publicCode : state_.roomName;
    if (!code || code->isEmpty())
        return;
    ui_.copyText(roomLink(services_.publicWebBaseUrl, *code));
    if (alive())
        ui_.showSnack(ui_.texts().voiceLinkCopied(), CallSnackKind::Plain, 2000);
}

// ---- minimizing -----------------------------------------------------------------------------------

void VoiceCallController::minimizeCall()
{
    if (state_.isLeaving || closed_)
        return;
    // Set before navigating, so a second tap returns at the guard above and the screen is left
    // once. Nothing here hangs up, which is why the call goes on.
    state_.isLeaving = true;
    try {
        // With no route underneath there is nothing to return to, so the assistant screen is
        // opened instead.
        if (ui_.canPop())
            ui_.pop();
        else
            ui_.go(QString::fromLatin1(routes::kAssistant));
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[VoiceCall] _minimizeCall error (ignored): " + QString::fromUtf8(e.what());
    }
}

// ---- the AI twin ----------------------------------------------------------------------------------

std::optional<QString> VoiceCallController::matchingRoomName() const
{
    // The AI twin handlers compare an event's room with this name, so events about another room
    // are dropped.
    return state_.roomName ? state_.roomName : services_.calls.roomName();
}

// Lets one offer through at a time. An open sheet, an accepted offer or a twin already in the call
// each drop the event.
void VoiceCallController::onAiTwinOffer(const AiTwinEvent& event)
{
    if (!alive() || aiTwinOfferShown_ || aiTwinOfferAccepted_ || state_.aiTwinActive)
        return;
    const QString offerRoom = event.roomName.value_or(QString());
    if (offerRoom != matchingRoomName().value_or(QString()))
        return;
    // The name falls back in steps: the event's calleeName, then the callee this screen knows,
    // then a generic text. An offer without a name on a call opened with callee=Bob shows "Bob".
    QString name = event.payload.value(QStringLiteral("calleeName")).toString();
    if (name.isEmpty())
        name = state_.calleeName.value_or(QString());
    if (name.isEmpty())
        name = ui_.texts().voiceAiTwinUser();
    // Raised before the dialog starts, so a repeated offer arriving while the sheet is open is
    // dropped.
    aiTwinOfferShown_ = true;
    startDetached(showAiTwinOfferDialog(name, offerRoom), QStringLiteral("[AI_TWIN]"));
}

// Both strings are taken by value, since the coroutine goes on after the handler that started it
// has returned.
QCoro::Task<> VoiceCallController::showAiTwinOfferDialog(QString name, QString offerRoom)
{
    QPointer<VoiceCallController> self(this);
    const bool accepted = co_await ui_.showAiTwinOffer(name);
    if (!self || closed_)
        co_return;
    if (accepted) {
        // This flag stays set and aiTwinOfferShown_ is not cleared on this path, so later offers
        // are ignored.
        aiTwinOfferAccepted_ = true;
        qCInfo(lcVoiceCall).noquote() << "[AI_TWIN] offer accepted";
        if (services_.acceptAiTwinOffer)
            services_.acceptAiTwinOffer(offerRoom);
        co_return;
    }
    qCInfo(lcVoiceCall).noquote() << "[AI_TWIN] offer declined, keep waiting";
    if (services_.declineAiTwinOffer)
        services_.declineAiTwinOffer(offerRoom);
    // Declining only means to keep waiting, so the next offer may open the sheet again.
    aiTwinOfferShown_ = false;
}

// A joined twin counts as an answer: ringing and the ringback tone stop, and the calls service is
// told so that the mark is kept outside this screen too.
void VoiceCallController::onAiTwinJoined(const AiTwinEvent& event)
{
    if (!alive() || event.roomName.value_or(QString()) != matchingRoomName().value_or(QString()))
        return;
    state_.aiTwinActive = true;
    state_.ringing = false;
    services_.calls.markAiTwinActive(event.roomName.value_or(QString()));
    qCInfo(lcVoiceCall).noquote() << "[AI_TWIN] _aiTwinActive=true set — call is now in AI twin mode";
    stopRingback();
    redraw();
}

// Takes back the mark in the state and in the calls service, but does not start the ringing again.
void VoiceCallController::onAiTwinLeft(const AiTwinEvent& event)
{
    if (!alive() || event.roomName.value_or(QString()) != matchingRoomName().value_or(QString()))
        return;
    state_.aiTwinActive = false;
    services_.calls.unmarkAiTwinActive(event.roomName.value_or(QString()));
    redraw();
}

}  // namespace zorva
