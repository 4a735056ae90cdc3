#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/messenger/domain/group_member_entity.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace zorva {

class GroupsFeed;
class GroupsRepository;

struct CreateGroup {
    QString name;
    QStringList participantIds;
    bool operator==(const CreateGroup&) const = default;
};
struct LoadGroupMembers {
    QString conversationId;
    bool operator==(const LoadGroupMembers&) const = default;
};
struct AddGroupMembers {
    QString conversationId;
    QStringList userIds;
    bool operator==(const AddGroupMembers&) const = default;
};
struct RemoveGroupMember {
    QString conversationId;
    QString userId;
    bool operator==(const RemoveGroupMember&) const = default;
};
struct ChangeGroupRole {
    QString conversationId;
    QString userId;
    QString role;
    bool operator==(const ChangeGroupRole&) const = default;
};
struct UpdateGroupInfo {
    QString conversationId;
    std::optional<QString> name{}, avatarUrl{}, description{};
    bool operator==(const UpdateGroupInfo&) const = default;
};
struct UpdateGroupSettings {
    QString conversationId;
    std::optional<bool> slowMode{}, topicsEnabled{};
    std::optional<int> autoDeleteDays{};
    bool operator==(const UpdateGroupSettings&) const = default;
};
struct LeaveGroup {
    QString conversationId;
    bool operator==(const LeaveGroup&) const = default;
};
struct DeleteGroup {
    QString conversationId;
    bool operator==(const DeleteGroup&) const = default;
};
// A group changed on the server; the group it names, when it names one.
struct GroupEventReceived {
    std::optional<QString> conversationId;
    bool operator==(const GroupEventReceived&) const = default;
};
struct GroupCallStarted {
    QString conversationId;
    QString roomName;
    bool operator==(const GroupCallStarted&) const = default;
};
struct GroupCallEnded {
    QString conversationId;
    bool operator==(const GroupCallEnded&) const = default;
};
// A fresh conversation list named these calls as going on (conversation id -> room name).
struct GroupCallsListed {
    std::map<QString, QString> rooms;
    bool operator==(const GroupCallsListed&) const = default;
};
// The screen that created a group has gone to it: the new id is forgotten.
struct ClearNewGroupConversation {
    bool operator==(const ClearNewGroupConversation&) const = default;
};
struct GroupsSessionReset {
    bool operator==(const GroupsSessionReset&) const = default;
};

using GroupsEvent =
    std::variant<CreateGroup, LoadGroupMembers, AddGroupMembers, RemoveGroupMember, ChangeGroupRole, UpdateGroupInfo,
                 UpdateGroupSettings, LeaveGroup, DeleteGroup, GroupEventReceived, GroupCallStarted, GroupCallEnded,
                 GroupCallsListed, ClearNewGroupConversation, GroupsSessionReset>;

struct GroupsState {
    // Conversation id -> its members, for the groups whose members were loaded.
    std::map<QString, std::vector<GroupMemberEntity>> groupMembers;
    // Conversation id -> room name of the group call going on there.
    std::map<QString, QString> activeGroupCalls;
    // A group is being created; its failure, and the conversation it became.
    bool isLoading = false;
    std::optional<QString> error;
    std::optional<QString> newConversationId;
    bool operator==(const GroupsState&) const = default;
};

// Groups of the signed-in user: their members, their calls going on, and what an admin does to
// them. The conversation list belongs to the messenger: `conversationsChanged` tells it a group
// changed so that its list is read again. UI thread only.
class GroupsBloc : public Bloc<GroupsEvent, GroupsState> {
    Q_OBJECT
public:
    GroupsBloc(GroupsRepository& repository, GroupsFeed& feed, QObject* parent = nullptr);

signals:
    void conversationsChanged();
    // An admin action, leaving or deleting failed; `message` is an error key or the server's
    // sentence. What it touched is read again, so the screens show the server's state.
    void actionFailed(const QString& message);

private:
    QCoro::Task<> onCreateGroup(const CreateGroup& e);
    QCoro::Task<> onLoadGroupMembers(const LoadGroupMembers& e);
    QCoro::Task<> onAddGroupMembers(const AddGroupMembers& e);
    QCoro::Task<> onRemoveGroupMember(const RemoveGroupMember& e);
    QCoro::Task<> onChangeGroupRole(const ChangeGroupRole& e);
    QCoro::Task<> onUpdateGroupInfo(const UpdateGroupInfo& e);
    QCoro::Task<> onUpdateGroupSettings(const UpdateGroupSettings& e);
    QCoro::Task<> onLeaveGroup(const LeaveGroup& e);
    QCoro::Task<> onDeleteGroup(const DeleteGroup& e);
    QCoro::Task<> onGroupEventReceived(const GroupEventReceived& e);
    QCoro::Task<> onGroupCallStarted(const GroupCallStarted& e);
    QCoro::Task<> onGroupCallEnded(const GroupCallEnded& e);
    QCoro::Task<> onGroupCallsListed(const GroupCallsListed& e);
    // Reports a failed action and reads again what it may have changed: the group's members
    // when they are shown, and the conversation list.
    void actionFailedOn(const QString& conversationId, const QString& what, const std::exception& failure);

    GroupsRepository& repository_;
};

}  // namespace zorva
