/*
 * Carries out group actions against the repository and keeps the members, running calls and
 * creation progress that the screens read. Feed signals are turned into events, so pushes from the
 * server and requests from the screens pass through the same kind of handlers. A handler awaits
 * the repository, then either emits a changed copy of the state or queues a member load and
 * signals that the conversation list needs reading again. Failures of actions on an existing group
 * share one path, while creating a group reports through the state and a failed member load is
 * only logged.
 */
#include "app/features/groups/domain/groups_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/domain/groups_repository.h"

#include <QLoggingCategory>

#include <exception>

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcGroupsBloc, "zorva.groups.bloc")

QString actionErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

GroupsBloc::GroupsBloc(GroupsRepository& repository, GroupsFeed& feed, QObject* parent)
    : Bloc(GroupsState{}, QStringLiteral("[GroupsBloc]"), parent), repository_(repository)
{
    on<CreateGroup>(&GroupsBloc::onCreateGroup);
    // Reloaded after each change: only the newest load of a group's members is shown.
    onLatest<LoadGroupMembers>(&GroupsBloc::onLoadGroupMembers,
                               [](const LoadGroupMembers& e) { return e.conversationId; });
    on<AddGroupMembers>(&GroupsBloc::onAddGroupMembers);
    on<RemoveGroupMember>(&GroupsBloc::onRemoveGroupMember);
    on<ChangeGroupRole>(&GroupsBloc::onChangeGroupRole);
    on<UpdateGroupInfo>(&GroupsBloc::onUpdateGroupInfo);
    on<UpdateGroupSettings>(&GroupsBloc::onUpdateGroupSettings);
    on<LeaveGroup>(&GroupsBloc::onLeaveGroup);
    on<DeleteGroup>(&GroupsBloc::onDeleteGroup);
    on<GroupEventReceived>(&GroupsBloc::onGroupEventReceived);
    on<GroupCallStarted>(&GroupsBloc::onGroupCallStarted);
    on<GroupCallEnded>(&GroupsBloc::onGroupCallEnded);
    on<GroupCallsListed>(&GroupsBloc::onGroupCallsListed);
    // Until this event arrives the id stays in the state, so a screen that reacts to
    // newConversationId has to send it once it has acted on the id.
    on<ClearNewGroupConversation>([this](const ClearNewGroupConversation&) -> QCoro::Task<> {
        GroupsState next = state();
        next.newConversationId.reset();
        emitState(std::move(next));
        co_return;
    });
    // A default state replaces everything at once: members, calls, the loading flag, the error and
    // the new conversation id.
    on<GroupsSessionReset>([this](const GroupsSessionReset&) -> QCoro::Task<> {
        emitState(GroupsState{});
        co_return;
    });

    // Passing this as the context object ends the connections when the bloc is destroyed, so the
    // lambdas cannot run on a dead one. They only add events and leave the state to the handlers.
    connect(&feed, &GroupsFeed::groupChanged, this,
            [this](const GroupChange& change) { add(GroupEventReceived{change.conversationId}); });
    connect(&feed, &GroupsFeed::groupCallStarted, this, [this](const GroupCallRoomStarted& started) {
        add(GroupCallStarted{started.conversationId, started.roomName});
    });
    connect(&feed, &GroupsFeed::groupCallEnded, this,
            [this](const GroupCallRoomEnded& ended) { add(GroupCallEnded{ended.conversationId}); });
    connect(&feed, &GroupsFeed::activeCallsListed, this,
            [this](const std::map<QString, QString>& rooms) { add(GroupCallsListed{rooms}); });
    connect(&feed, &GroupsFeed::sessionReset, this, [this] { add(GroupsSessionReset{}); });
}

QCoro::Task<> GroupsBloc::onCreateGroup(const CreateGroup& e)
{
    // Emitted before the first suspension, so the screen shows progress while the request is still
    // under way.
    GroupsState loading = state();
    loading.isLoading = true;
    emitState(std::move(loading));
    try {
        const ConversationEntity group = co_await guarded(repository_.createGroup(e.name, e.participantIds));
        // The state is read afresh after the await. Other handlers may have emitted in the
        // meantime, for example a call that started, and writing back the copy taken before the
        // request would undo their changes.
        GroupsState next = state();
        next.isLoading = false;
        next.newConversationId = group.id;
        emitState(std::move(next));
        // Signalled after the state is emitted, so a listener that looks at the state already
        // finds newConversationId set.
        emit conversationsChanged();
    } catch (const std::exception& ex) {
        GroupsState next = state();
        next.isLoading = false;
        // Creation failures stay in the state for the creating screen; they do not go out through
        // actionFailed, as there is no existing group to read again.
        next.error = actionErrorText(ex);
        emitState(std::move(next));
    }
}

QCoro::Task<> GroupsBloc::onLoadGroupMembers(const LoadGroupMembers& e)
{
    try {
        std::vector<GroupMemberEntity> members = co_await guarded(repository_.members(e.conversationId));
        GroupsState next = state();
        // Even an empty answer creates an entry. The entry's presence is what marks the group as
        // loaded for onGroupEventReceived and actionFailedOn.
        next.groupMembers[e.conversationId] = std::move(members);
        emitState(std::move(next));
    } catch (const std::exception& caught) {
        // A failed load leaves the state untouched: a list loaded earlier stays on show, and a
        // group without an entry still has none.
        logHandled(lcGroupsBloc, QStringLiteral("[GroupsBloc] group members not loaded"), caught);
    }
}

QCoro::Task<> GroupsBloc::onAddGroupMembers(const AddGroupMembers& e)
{
    try {
        co_await guarded(repository_.addMembers(e.conversationId, e.userIds));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group members not added"), caught);
        co_return;
    }
    // Queued whether or not the members were loaded before, unlike the failure path, which checks
    // first. It sits outside the try block, so it runs only once the server has accepted the
    // change.
    add(LoadGroupMembers{e.conversationId});
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onRemoveGroupMember(const RemoveGroupMember& e)
{
    try {
        co_await guarded(repository_.removeMember(e.conversationId, e.userId));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group member not removed"), caught);
        co_return;
    }
    add(LoadGroupMembers{e.conversationId});
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onChangeGroupRole(const ChangeGroupRole& e)
{
    try {
        co_await guarded(repository_.changeRole(e.conversationId, e.userId, e.role));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group role not changed"), caught);
        co_return;
    }
    // A role shows in the member list alone, so the conversation list is not asked to reload here.
    add(LoadGroupMembers{e.conversationId});
}

QCoro::Task<> GroupsBloc::onUpdateGroupInfo(const UpdateGroupInfo& e)
{
    try {
        // Only the descriptive fields are named, and the settings keep their defaults. Fields left
        // unset are not sent: a new name and description without an avatar give a body with just
        // those two keys.
        const GroupInfoChange change{.name = e.name, .avatarUrl = e.avatarUrl, .description = e.description};
        co_await guarded(repository_.update(e.conversationId, change));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group info not updated"), caught);
        co_return;
    }
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onUpdateGroupSettings(const UpdateGroupSettings& e)
{
    try {
        // The counterpart of onUpdateGroupInfo on the same repository call: slowMode true and
        // autoDeleteDays 7 with topicsEnabled unset send two keys, and the topics setting is not
        // mentioned.
        const GroupInfoChange change{
            .slowMode = e.slowMode, .topicsEnabled = e.topicsEnabled, .autoDeleteDays = e.autoDeleteDays};
        co_await guarded(repository_.update(e.conversationId, change));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group settings not updated"), caught);
        co_return;
    }
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onLeaveGroup(const LeaveGroup& e)
{
    try {
        co_await guarded(repository_.leave(e.conversationId));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group not left"), caught);
        co_return;
    }
    // No member load follows, because this user has just left the group.
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onDeleteGroup(const DeleteGroup& e)
{
    try {
        co_await guarded(repository_.remove(e.conversationId));
    } catch (const std::exception& caught) {
        actionFailedOn(e.conversationId, QStringLiteral("group not deleted"), caught);
        co_return;
    }
    emit conversationsChanged();
}

void GroupsBloc::actionFailedOn(const QString& conversationId, const QString& what, const std::exception& failure)
{
    logHandled(lcGroupsBloc, QStringLiteral("[GroupsBloc] ") + what, failure);
    emit actionFailed(actionFailureMessage(failure));
    // Members are read again only for a group that has an entry, so a failure on a group whose
    // members were never loaded costs no extra request.
    if (state().groupMembers.count(conversationId))
        add(LoadGroupMembers{conversationId});
    emit conversationsChanged();
}

QCoro::Task<> GroupsBloc::onGroupEventReceived(const GroupEventReceived& e)
{
    emit conversationsChanged();
    // An event that names no group still refreshes the conversation list, but there is no member
    // list to pick for a reload.
    if (e.conversationId && state().groupMembers.count(*e.conversationId))
        add(LoadGroupMembers{*e.conversationId});
    // Nothing is awaited here, so this statement is what makes the function a coroutine and gives
    // it its Task to return.
    co_return;
}

QCoro::Task<> GroupsBloc::onGroupCallStarted(const GroupCallStarted& e)
{
    GroupsState next = state();
    // Each group holds one room: a second start replaces the first, so room-1 followed by room-3
    // leaves room-3.
    next.activeGroupCalls[e.conversationId] = e.roomName;
    emitState(std::move(next));
    co_return;
}

QCoro::Task<> GroupsBloc::onGroupCallEnded(const GroupCallEnded& e)
{
    GroupsState next = state();
    // Erasing a key that is absent does nothing, so the end of a call that was never recorded is
    // harmless.
    next.activeGroupCalls.erase(e.conversationId);
    emitState(std::move(next));
    co_return;
}

// The list only adds calls: one that ended is known from its own event.
QCoro::Task<> GroupsBloc::onGroupCallsListed(const GroupCallsListed& e)
{
    GroupsState next = state();
    // Listed rooms are merged in: with h in room-2 already known, a list naming k in room-0 leaves
    // both. A group that is in both takes the listed room name.
    for (const auto& [conversationId, room] : e.rooms)
        next.activeGroupCalls[conversationId] = room;
    emitState(std::move(next));
    co_return;
}

}  // namespace zorva
