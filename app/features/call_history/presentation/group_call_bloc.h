#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/call_history/domain/group_call.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zorva {

class GroupCallFeed;
class GroupCallOperations;
class GroupCallRepository;

namespace group_call {

// What a group-call screen asks for.
struct CreateCall {
    QStringList inviteeIds;
    std::optional<QString> conversationId;
    bool operator==(const CreateCall&) const = default;
};
struct JoinCall {
    QString groupCallId;
    bool operator==(const JoinCall&) const = default;
};
struct DeclineCall {
    QString groupCallId;
    bool operator==(const DeclineCall&) const = default;
};
struct LeaveCall {
    QString groupCallId;
    bool operator==(const LeaveCall&) const = default;
};
struct InviteMore {
    QString groupCallId;
    QStringList userIds;
    bool operator==(const InviteMore&) const = default;
};
struct Kick {
    QString groupCallId;
    QString userId;
    bool operator==(const Kick&) const = default;
};
struct MuteAll {
    QString groupCallId;
    bool operator==(const MuteAll&) const = default;
};
struct EndCall {
    QString groupCallId;
    bool operator==(const EndCall&) const = default;
};

// What the server tells about a call, each with its payload as sent.
struct StatusUpdated {
    QJsonObject payload;
    bool operator==(const StatusUpdated&) const = default;
};
struct Kicked {
    QJsonObject payload;
    bool operator==(const Kicked&) const = default;
};
struct MuteRequested {
    QJsonObject payload;
    bool operator==(const MuteRequested&) const = default;
};
struct HostChanged {
    QJsonObject payload;
    bool operator==(const HostChanged&) const = default;
};
struct Ended {
    QJsonObject payload;
    bool operator==(const Ended&) const = default;
};

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Creating {
    bool operator==(const Creating&) const = default;
};
// A call the user started or was put into, not yet joined.
struct Waiting {
    GroupCall call;
    bool operator==(const Waiting&) const = default;
};
struct InCall {
    GroupCall call;
    // The host asked everyone to mute.
    bool muteRequested = false;
    bool operator==(const InCall&) const = default;
};
struct ErrorState {
    QString message;
    bool operator==(const ErrorState&) const = default;
};

}  // namespace group_call

using GroupCallEvent =
    std::variant<group_call::CreateCall, group_call::JoinCall, group_call::DeclineCall, group_call::LeaveCall,
                 group_call::InviteMore, group_call::Kick, group_call::MuteAll, group_call::EndCall,
                 group_call::StatusUpdated, group_call::Kicked, group_call::MuteRequested, group_call::HostChanged,
                 group_call::Ended>;
using GroupCallState = std::variant<group_call::Idle, group_call::Creating, group_call::Waiting, group_call::InCall,
                                    group_call::ErrorState>;

// "GroupCallEvent.statusUpdated(payload: {groupCallId: g1})", "GroupCallState.idle()", ...
QString toString(const GroupCallEvent& event);
QString toString(const GroupCallState& state);
// "Idle", "Creating", "Waiting", "InCall", "ErrorState".
QString typeName(const GroupCallState& state);

// The user's part in one group call: the screen's intents, carried out by the operations, and the
// server's events about the call held in `Waiting` or `InCall`. Socket events act only on that
// call, by its id, and on nothing in the other states. A status update is dropped (after its log
// line) while a join is under way. A payload of the wrong kind fails its one event and leaves the
// state as it was. UI thread only.
class GroupCallBloc : public Bloc<GroupCallEvent, GroupCallState> {
    Q_OBJECT
public:
    // What the error state carries: words for the log, not for a screen (a screen names the
    // failure in its own language).
    static inline const QString kCreateFailed = QStringLiteral("Could not create the call");
    static inline const QString kJoinFailed = QStringLiteral("Could not join the call");

    GroupCallBloc(GroupCallRepository& repository, GroupCallOperations& operations, GroupCallFeed& feed,
                  QObject* parent = nullptr);

    // Ends the five feed subscriptions, in the order they were made, then closes the holder.
    void close();

    GroupCallRepository& repository() const { return repository_; }

protected:
    // Every change of state. A call held in `Waiting` or `InCall` takes no call line yet: the call
    // lines know only one-to-one calls and rooms.
    virtual void onTransition(const GroupCallState& current, const GroupCallState& next);

private:
    void transition(GroupCallState next);
    void subscribe(GroupCallFeed& feed);
    // The call held in `Waiting` or `InCall` when its id is `groupCallId`.
    const GroupCall* heldCall(const QJsonValue& groupCallId) const;
    // `state()` with the held call replaced.
    GroupCallState withCall(GroupCall call) const;

    QCoro::Task<> onStatusUpdated(const group_call::StatusUpdated& event);
    QCoro::Task<> onKicked(const group_call::Kicked& event);
    QCoro::Task<> onMuteRequested(const group_call::MuteRequested& event);
    QCoro::Task<> onHostChanged(const group_call::HostChanged& event);
    QCoro::Task<> onEnded(const group_call::Ended& event);

    GroupCallRepository& repository_;
    GroupCallOperations& operations_;
    QList<QMetaObject::Connection> subscriptions_;
    bool joining_ = false;
};

}  // namespace zorva
