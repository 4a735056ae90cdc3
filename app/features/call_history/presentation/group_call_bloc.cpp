/*
 * Turns the user's group call actions and the server's pushes into a single state: idle, creating,
 * waiting, in a call or failed. subscribe() wraps each feed signal in an event, so pushes and user
 * actions reach handlers registered the same way in the constructor. Handlers of user actions
 * await GroupCallOperations, while handlers of pushes edit a copy of the held call. All of them
 * change the state through transition(), which ignores repeats and anything that comes after
 * close(). While a join is running, `joining_` holds back status pushes.
 */
#include "app/features/call_history/presentation/group_call_bloc.h"

#include "app/core/utils/json_reader.h"
#include "app/features/call_history/data/group_call_dtos.h"
#include "app/features/call_history/data/group_call_repository_impl.h"
#include "app/features/call_history/domain/group_call_feed.h"
#include "app/features/call_history/domain/group_call_operations.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace zorva {

Q_LOGGING_CATEGORY(lcGroupCall, "zorva.groupcall")

using namespace group_call;

namespace {

// A payload value as the server's maps print: texts bare, lists in brackets, maps in braces.
QString valueText(const QJsonValue& value)
{
    // Works through nested values by calling itself: a list of "a", 1 and null prints as [a, 1,
    // null].
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // JSON numbers arrive as doubles. Whole ones go through qint64, because the default format
        // keeps six significant digits and would print 1234567 as 1.23457e+06; 2.5 stays "2.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& item : value.toArray())
            parts << valueText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        QStringList parts;
        // The object is kept in a local so that begin() and end() belong to the same living
        // object. Keys come out sorted, whatever order they were sent in.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + valueText(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Null and undefined, which is what an absent key gives, both print as null.
    default: return QStringLiteral("null");
    }
}

QString payloadEvent(const char* name, const QJsonObject& payload)
{
    // Both values are filled in by one arg() call, so a "%1" or "%2" inside the payload is left as
    // it is. A kick from call g1 prints as GroupCallEvent.kicked(payload: {groupCallId: g1}).
    return QStringLiteral("GroupCallEvent.%1(payload: %2)").arg(QLatin1String(name), valueText(payload));
}

// A payload key that must hold a text when present; absent or null gives none.
std::optional<QString> optionalText(const QJsonObject& payload, const QString& key, const char* type)
{
    // `type` names the push in the decode error. A value of the wrong type is expected to throw,
    // so callers wrap this in a catch of JsonDecodeError.
    return JsonReader(payload, QString::fromLatin1(type)).optionalString(key);
}

}  // namespace

// The branches are chosen at compile time, and the last one stands for Ended. A new event type
// needs its own branch before it, or it prints as ended when it has a payload and doesn't compile
// when it has none.
QString toString(const GroupCallEvent& event)
{
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CreateCall>)
                return QStringLiteral("GroupCallEvent.createCall(inviteeIds: [%1], conversationId: %2)")
                    .arg(e.inviteeIds.join(QStringLiteral(", ")), e.conversationId.value_or(QStringLiteral("null")));
            else if constexpr (std::is_same_v<E, JoinCall>)
                return QStringLiteral("GroupCallEvent.joinCall(groupCallId: %1)").arg(e.groupCallId);
            else if constexpr (std::is_same_v<E, DeclineCall>)
                return QStringLiteral("GroupCallEvent.declineCall(groupCallId: %1)").arg(e.groupCallId);
            else if constexpr (std::is_same_v<E, LeaveCall>)
                return QStringLiteral("GroupCallEvent.leaveCall(groupCallId: %1)").arg(e.groupCallId);
            else if constexpr (std::is_same_v<E, InviteMore>)
                return QStringLiteral("GroupCallEvent.inviteMore(groupCallId: %1, userIds: [%2])")
                    .arg(e.groupCallId, e.userIds.join(QStringLiteral(", ")));
            else if constexpr (std::is_same_v<E, Kick>)
                return QStringLiteral("GroupCallEvent.kick(groupCallId: %1, userId: %2)").arg(e.groupCallId, e.userId);
            else if constexpr (std::is_same_v<E, MuteAll>)
                return QStringLiteral("GroupCallEvent.muteAll(groupCallId: %1)").arg(e.groupCallId);
            else if constexpr (std::is_same_v<E, EndCall>)
                return QStringLiteral("GroupCallEvent.endCall(groupCallId: %1)").arg(e.groupCallId);
            else if constexpr (std::is_same_v<E, StatusUpdated>)
                return payloadEvent("statusUpdated", e.payload);
            else if constexpr (std::is_same_v<E, Kicked>)
                return payloadEvent("kicked", e.payload);
            else if constexpr (std::is_same_v<E, MuteRequested>)
                return payloadEvent("muteRequested", e.payload);
            else if constexpr (std::is_same_v<E, HostChanged>)
                return payloadEvent("hostChanged", e.payload);
            else
                return payloadEvent("ended", e.payload);
        },
        event);
}

QString toString(const GroupCallState& state)
{
    if (std::holds_alternative<Idle>(state))
        return QStringLiteral("GroupCallState.idle()");
    if (std::holds_alternative<Creating>(state))
        return QStringLiteral("GroupCallState.creating()");
    if (const auto* waiting = std::get_if<Waiting>(&state))
        return QStringLiteral("GroupCallState.waiting(call: %1)").arg(waiting->call.toString());
    if (const auto* inCall = std::get_if<InCall>(&state))
        return QStringLiteral("GroupCallState.inCall(call: %1, muteRequested: %2)")
            .arg(inCall->call.toString(), inCall->muteRequested ? QStringLiteral("true") : QStringLiteral("false"));
    // Error is the only state left at this point; a state added later without its own branch would
    // make std::get throw.
    return QStringLiteral("GroupCallState.error(message: %1)").arg(std::get<ErrorState>(state).message);
}

QString typeName(const GroupCallState& state)
{
    // The order must match the alternatives of GroupCallState, as the variant's index picks the
    // name: index 2 gives "Waiting". A new state needs its entry at the same position.
    static const char* const names[] = {"Idle", "Creating", "Waiting", "InCall", "ErrorState"};
    return QString::fromLatin1(names[state.index()]);
}

// The repository and the operations are kept as references, so both must outlive the bloc.
GroupCallBloc::GroupCallBloc(GroupCallRepository& repository, GroupCallOperations& operations, GroupCallFeed& feed,
                             QObject* parent)
    : Bloc(Idle{}, QStringLiteral("[GroupCallBloc]"), parent), repository_(repository), operations_(operations)
{
    on<CreateCall>([this](const CreateCall& e) -> QCoro::Task<> {
        // Goes out before the request starts, so the screen can show progress while the server is
        // asked.
        transition(Creating{});
        try {
            QCoro::Task<GroupCall> creating = operations_.create(e.inviteeIds, e.conversationId);
            GroupCall call = co_await guarded(std::move(creating));
            transition(Waiting{std::move(call)});
        } catch (const std::exception&) {
            // The state carries a fixed message; the exception's own text does not reach the
            // screen.
            transition(ErrorState{kCreateFailed});
        }
    });
    on<JoinCall>([this](const JoinCall& e) -> QCoro::Task<> {
        // There is no state of its own for joining: the previous one stays until the answer comes.
        // Meanwhile this flag makes onStatusUpdated() skip pushes, and the answer then brings the
        // whole call.
        joining_ = true;
        try {
            QCoro::Task<GroupCall> joining = operations_.join(e.groupCallId);
            GroupCall call = co_await guarded(std::move(joining));
            // Cleared before the transition, so that a listener reacting to InCall finds status
            // pushes accepted again.
            joining_ = false;
            transition(InCall{std::move(call), false});
        } catch (const std::exception&) {
            // A failed join must clear the flag as well, or status pushes would stay suppressed.
            joining_ = false;
            transition(ErrorState{kJoinFailed});
        }
    });
    // Whatever the server answered, the user is out of the call.
    auto thenIdle = [this](QCoro::Task<> operation) -> QCoro::Task<> {
        // The task is a by-value parameter, so the coroutine's own frame keeps it alive until it
        // has finished.
        try {
            co_await guarded(std::move(operation));
        } catch (const std::exception&) {
        }
        // Stands after the catch, so it runs on success and on failure alike.
        transition(Idle{});
    };
    // The helper is captured by copy. Its coroutine still reads the captured `this` after the
    // request, when the constructor's local helper is long gone.
    on<DeclineCall>([this, thenIdle](const DeclineCall& e) { return thenIdle(operations_.decline(e.groupCallId)); });
    on<LeaveCall>([this, thenIdle](const LeaveCall& e) { return thenIdle(operations_.leave(e.groupCallId)); });
    // A failed request changes nothing the user sees.
    auto ignoringFailure = [this](QCoro::Task<> operation) -> QCoro::Task<> {
        // Success changes no state here either: a new list of invites, for example, reaches the
        // state through a status push.
        try {
            co_await guarded(std::move(operation));
        } catch (const std::exception&) {
        }
    };
    on<InviteMore>([this, ignoringFailure](const InviteMore& e) {
        return ignoringFailure(operations_.invite(e.groupCallId, e.userIds));
    });
    on<Kick>(
        [this, ignoringFailure](const Kick& e) { return ignoringFailure(operations_.kick(e.groupCallId, e.userId)); });
    on<MuteAll>(
        [this, ignoringFailure](const MuteAll& e) { return ignoringFailure(operations_.muteAll(e.groupCallId)); });
    // Ending leaves the call like declining and leaving do, without waiting for the server's own
    // ended push. If that push arrives later, no call is held any more and it changes nothing.
    on<EndCall>([this, thenIdle](const EndCall& e) { return thenIdle(operations_.end(e.groupCallId)); });
    on<StatusUpdated>(&GroupCallBloc::onStatusUpdated);
    on<Kicked>(&GroupCallBloc::onKicked);
    on<MuteRequested>(&GroupCallBloc::onMuteRequested);
    on<HostChanged>(&GroupCallBloc::onHostChanged);
    on<Ended>(&GroupCallBloc::onEnded);
    // Comes last, so each event type has its handler before the first push can arrive.
    subscribe(feed);
}

void GroupCallBloc::subscribe(GroupCallFeed& feed)
{
    // The connections are kept so that close() can cut them while the bloc object still exists;
    // `this` as the context ends them at destruction too. Each event takes its own copy of the
    // payload.
    subscriptions_
        << connect(&feed, &GroupCallFeed::statusUpdated, this, [this](const QJsonObject& p) { add(StatusUpdated{p}); })
        << connect(&feed, &GroupCallFeed::kicked, this, [this](const QJsonObject& p) { add(Kicked{p}); })
        << connect(&feed, &GroupCallFeed::muteRequested, this, [this](const QJsonObject& p) { add(MuteRequested{p}); })
        << connect(&feed, &GroupCallFeed::hostChanged, this, [this](const QJsonObject& p) { add(HostChanged{p}); })
        << connect(&feed, &GroupCallFeed::ended, this, [this](const QJsonObject& p) { add(Ended{p}); });
}

void GroupCallBloc::close()
{
    // The feed is cut off before the base closes, so no push is added to a closed bloc.
    for (const QMetaObject::Connection& subscription : std::as_const(subscriptions_))
        disconnect(subscription);
    // With the list empty, a second close() finds nothing to disconnect.
    subscriptions_.clear();
    BlocBase::close();
}

// Does nothing here; transition() calls it with the old and the new state just before the new one
// is emitted.
void GroupCallBloc::onTransition(const GroupCallState&, const GroupCallState&) {}

void GroupCallBloc::transition(GroupCallState next)
{
    // An answer that arrives after close() is dropped here. An equal state isn't emitted either: a
    // second mute request in the same call builds the same InCall, and listeners hear nothing.
    if (isClosed() || next == state())
        return;
    // Called before emitState(), while state() still returns the old state.
    onTransition(state(), next);
    emitState(std::move(next));
}

// Gives the call of the Waiting or InCall state if its id equals the given value, otherwise null.
// The pointer leads into the current state and is good only until the next transition, so callers
// copy the call before changing it.
const GroupCall* GroupCallBloc::heldCall(const QJsonValue& groupCallId) const
{
    const GroupCall* call = nullptr;
    if (const auto* waiting = std::get_if<Waiting>(&state()))
        call = &waiting->call;
    else if (const auto* inCall = std::get_if<InCall>(&state()))
        call = &inCall->call;
    // An absent id or one that isn't a text never matches: with call "7" held, the number 7 gives
    // null.
    return call && groupCallId.isString() && groupCallId.toString() == call->id ? call : nullptr;
}

// Puts an edited call back into the kind of state it came from, keeping the mute flag. Anything
// but InCall becomes Waiting, so callers first make sure that a call is held.
GroupCallState GroupCallBloc::withCall(GroupCall call) const
{
    if (const auto* inCall = std::get_if<InCall>(&state()))
        return InCall{std::move(call), inCall->muteRequested};
    return Waiting{std::move(call)};
}

QCoro::Task<> GroupCallBloc::onStatusUpdated(const StatusUpdated& e)
{
    if (joining_) {
        qCDebug(lcGroupCall).noquote() << "[GroupCallBloc] _onStatusUpdated suppressed during JoinCall";
        co_return;
    }
    try {
        const QJsonValue invitesValue = e.payload.value(QStringLiteral("invites"));
        // An absent or null list counts as empty, and any other type drops the push. This check
        // comes before the id is compared, so a malformed push is logged even when it concerns
        // another call.
        if (!invitesValue.isUndefined() && !invitesValue.isNull() && !invitesValue.isArray())
            throw JsonDecodeError(QStringLiteral("group_call_status: \"invites\" is not a list"));
        const QJsonArray invites = invitesValue.toArray();
        qCDebug(lcGroupCall).noquote() << QStringLiteral(
                                              "[GroupCallBloc] _onStatusUpdated id=%1 state=%2 invitesCount=%3")
                                              .arg(valueText(e.payload.value(QStringLiteral("groupCallId"))),
                                                   typeName(state()), QString::number(invites.size()));
        const GroupCall* held = heldCall(e.payload.value(QStringLiteral("groupCallId")));
        if (!held)
            co_return;
        // The work is done on a copy: if an invite further down the list can't be decoded, the
        // exception leaves the state as it was.
        GroupCall call = *held;
        // The push replaces the whole list and isn't merged into it. With three invites held, a
        // push with one leaves one, and an empty push leaves none.
        call.invites.clear();
        for (const QJsonValue& invite : invites)
            call.invites.append(
                GroupCallRepositoryImpl::toInviteEntity(GroupCallInviteDto::fromJson(jsonObject(invite, "invites"))));
        transition(withCall(std::move(call)));
    } catch (const JsonDecodeError& error) {
        qCWarning(lcGroupCall).noquote() << "[GroupCallBloc] group_call_status dropped:" << error.message();
    }
}

QCoro::Task<> GroupCallBloc::onKicked(const Kicked& e)
{
    // A kick from a call other than the held one is ignored. Only the call id is read from the
    // payload.
    if (heldCall(e.payload.value(QStringLiteral("groupCallId"))))
        transition(Idle{});
    // With no co_await in the body, this is what makes the function a coroutine that returns a
    // task.
    co_return;
}

QCoro::Task<> GroupCallBloc::onMuteRequested(const MuteRequested&)
{
    // The request counts only inside a call; while waiting it is dropped. The flag then survives
    // later pushes through withCall(), until the call is left or a new join starts with false.
    if (const auto* inCall = std::get_if<InCall>(&state()))
        transition(InCall{inCall->call, true});
    co_return;
}

QCoro::Task<> GroupCallBloc::onHostChanged(const HostChanged& e)
{
    try {
        const std::optional<QString> host =
            optionalText(e.payload, QStringLiteral("newHostUserId"), "group_call_host_changed");
        const GroupCall* held = nullptr;
        if (const auto* waiting = std::get_if<Waiting>(&state()))
            held = &waiting->call;
        else if (const auto* inCall = std::get_if<InCall>(&state()))
            held = &inCall->call;
        // A push without a new host, or one that comes when no call is held, changes nothing.
        if (!host || !held)
            co_return;
        GroupCall call = *held;
        call.hostUserId = *host;
        // The new host is named as the call names its invitee, or by the id alone.
        call.hostDisplayName = *host;
        // Cleared first, so the former host's picture can't stay beside the new name when no
        // invite matches.
        call.hostAvatarUrl = std::nullopt;
        for (const GroupCallInvite& invite : std::as_const(call.invites))
            if (invite.userId == *host) {
                // For new host "u2" with an invite named "Ann" the name becomes "Ann"; without
                // such an invite it stays "u2". If several invites match, the last one decides.
                call.hostDisplayName = invite.displayName;
                call.hostAvatarUrl = invite.avatarUrl;
            }
        transition(withCall(std::move(call)));
    } catch (const JsonDecodeError& error) {
        qCWarning(lcGroupCall).noquote() << "[GroupCallBloc] group_call_host_changed dropped:" << error.message();
    }
}

QCoro::Task<> GroupCallBloc::onEnded(const Ended& e)
{
    // The reason is read before the state changes, so a push whose reason has the wrong type is
    // logged and dropped, and the call is kept.
    try {
        // The reason is read for its type only: nothing shows it yet.
        (void)optionalText(e.payload, QStringLiteral("reason"), "group_call_ended");
        if (heldCall(e.payload.value(QStringLiteral("groupCallId"))))
            transition(Idle{});
    } catch (const JsonDecodeError& error) {
        qCWarning(lcGroupCall).noquote() << "[GroupCallBloc] group_call_ended dropped:" << error.message();
    }
    co_return;
}

}  // namespace zorva
