#pragma once

#include "app/features/messenger/domain/group_member_entity.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

// Who may do what in a group. The server decides in the end (it refuses with 403); these rules only
// choose which controls a screen offers, so that a member is never shown what would be refused.
namespace group_roles {

// The controls of a group's settings screen that depend on the viewer's role.
enum class Control {
    AvatarChange,
    NameChange,
    DescriptionChange,
    AddMembers,
    ManageMembers,
    SettingsCard,
    MediaAndMute,
    LeaveGroup,
    DeleteGroup,
};

// My role as the screens take it: a missing role is "MEMBER".
QString effectiveRole(const std::optional<QString>& myRole);
// "OWNER" or "ADMIN", exactly.
bool isManager(const QString& role);

// The who-sees-what table: whether a viewer of `myRole` is shown `control`.
bool shows(const QString& myRole, Control control);
// All controls a viewer of `myRole` is shown, in the order of the enumeration.
std::vector<Control> visibleControls(const QString& myRole);

// Whether my row for `member` carries the manage button: I manage, it is not me, it is not the owner.
bool canManage(const QString& myRole, const std::optional<QString>& myUserId, const GroupMemberEntity& member);

// One option of the role sheet.
enum class RoleOption { MakeAdmin, MakeMember, Remove };
// What the role sheet offers a manager of `myRole` for a member of `memberRole`, in order.
std::vector<RoleOption> roleSheetOptions(const QString& myRole, const QString& memberRole);

// The two option descriptions of the role sheet: the same English texts in every language.
inline const QString kAdminDescription = QStringLiteral("Can manage members and settings");
inline const QString kMemberDescription = QStringLiteral("Regular group member");

// A member as the list names them: first and last name, else the user name, else the user id.
QString memberDisplayName(const GroupMemberEntity& member);
// A member as the role sheet and the removal name them: first and last name, else the user name,
// else nothing.
QString memberSheetName(const GroupMemberEntity& member);
// First and last name of a person, the missing or empty ones left out, joined by one space.
QString joinedName(const std::optional<QString>& first, const std::optional<QString>& last);

}  // namespace group_roles

}  // namespace zorva
