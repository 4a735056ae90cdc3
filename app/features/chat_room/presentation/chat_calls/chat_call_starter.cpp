/*
 * Turns a call start or a group-call join into a call-screen location and hands it to the setup's
 * push callback. Both paths check the held lines first, then gather the callee from the
 * conversation as it stands now, and push last. Gathering can suspend on the own-id lookup, so
 * after that wait the members are touched only once a QPointer shows the starter is still alive.
 */
#include "app/features/chat_room/presentation/chat_calls/chat_call_starter.h"

#include "app/core/utils/log.h"
#include "app/features/calls/domain/call_route.h"

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcChatRoom, "zorva.chatroom")

CallRouteParams routeParams(const QString& conversationId, const CallParameters& p)
{
    // Empty fields stay unset, so the location leaves them out: for "c1" without a callee an
    // outgoing call gives "/dashboard/voice?convId=c1&outgoing=1".
    CallRouteParams params;
    params.convId = conversationId;
    if (!p.callee.isEmpty())
        params.callee = p.callee;
    if (!p.calleeAvatar.isEmpty())
        params.calleeAvatar = p.calleeAvatar;
    if (!p.calleeId.isEmpty())
        params.calleeId = p.calleeId;
    return params;
}

}  // namespace

bool callButtonShown(const ConversationEntity* conv)
{
    // A conversation that is not known keeps the button, since only its type can rule a call out.
    if (!conv)
        return true;
    return conv->type != ConversationEntity::kAiAnalyst && conv->type != ConversationEntity::kAiInformer
        && conv->type != ConversationEntity::kChannel && conv->type != ConversationEntity::kSaved;
}

QString outgoingCallLocation(const QString& conversationId, const CallParameters& parameters)
{
    CallRouteParams params = routeParams(conversationId, parameters);
    params.outgoing = true;
    return callRouteLocation(params);
}

QString joinCallLocation(const QString& room, const QString& conversationId, const CallParameters& parameters)
{
    CallRouteParams params = routeParams(conversationId, parameters);
    params.room = room;
    return callRouteLocation(params);
}

ChatCallStarter::ChatCallStarter(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

bool ChatCallStarter::lineCheck()
{
    // A missing counter means no held lines. Two held lines pass; the third makes this refuse.
    const int held = setup_.heldLines ? setup_.heldLines() : 0;
    if (held < kMaxLines)
        return true;
    if (setup_.showAlreadyInCall)
        setup_.showAlreadyInCall();
    return false;
}

QCoro::Task<CallParameters> ChatCallStarter::callParameters()
{
    CallParameters p;
    const auto conv = setup_.conversation ? setup_.conversation() : std::nullopt;
    if (!conv)
        co_return p;
    const bool group = conv->type == ConversationEntity::kGroup;
    p.callee = (group ? conv->name : conv->otherUserName).value_or(QString());
    p.calleeAvatar = (group ? conv->avatarUrl : conv->otherUserAvatar).value_or(QString());
    if (conv->type != ConversationEntity::kDirect)
        co_return p;
    if (conv->otherUserId) {
        p.calleeId = *conv->otherUserId;
        co_return p;
    }
    // Only a pair settles who the other person is: of "me" and "u7" it is "u7", while three ids
    // would leave a choice. The id then stays empty.
    if (conv->participantIds.size() != 2 || !setup_.ownUserId)
        co_return p;
    QPointer<ChatCallStarter> self(this);
    const std::optional<QString> own = co_await setup_.ownUserId();
    if (!self || !own)
        co_return p;
    for (const QString& id : conv->participantIds) {
        if (id != *own) {
            p.calleeId = id;
            break;
        }
    }
    co_return p;
}

QCoro::Task<> ChatCallStarter::autoPickCall()
{
    if (callStarting_)
        co_return;
    // Set before the first wait, so a second tap that arrives during the id lookup finds it.
    callStarting_ = true;
    QPointer<ChatCallStarter> self(this);
    try {
        co_await showTransportPopup();
    } catch (...) {
        // A failed start must free the button too; the exception still reaches the caller.
        if (self)
            callStarting_ = false;
        throw;
    }
    if (self)
        callStarting_ = false;
}

QCoro::Task<> ChatCallStarter::showTransportPopup() { co_await startLkCall(); }

QCoro::Task<> ChatCallStarter::startLkCall()
{
    qCInfo(lcChatRoom).noquote() << "[ChatRoom] _startLkCall called";
    if (!lineCheck())
        co_return;
    QPointer<ChatCallStarter> self(this);
    const CallParameters parameters = co_await callParameters();
    if (!self)
        co_return;
    if (setup_.push)
        setup_.push(outgoingCallLocation(setup_.conversationId, parameters));
}

QCoro::Task<> ChatCallStarter::joinActiveCall(QString room)
{
    if (!lineCheck())
        co_return;
    QPointer<ChatCallStarter> self(this);
    const CallParameters parameters = co_await callParameters();
    if (!self)
        co_return;
    if (setup_.push)
        setup_.push(joinCallLocation(room, setup_.conversationId, parameters));
}

}  // namespace zorva
