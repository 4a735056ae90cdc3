/*
 * Turns a viewer's role string into what a group screen offers, and a member's optional name parts
 * into the text shown for them. The functions keep no state and build on each other: isManager
 * backs the permission checks, visibleControls filters through shows, and memberDisplayName falls
 * back through memberSheetName to joinedName. Roles are compared as exact strings, so a viewer
 * with an unknown role is treated like a plain member.
 */
#include "app/features/groups/domain/group_roles.h"

namespace zorva::group_roles {

QString effectiveRole(const std::optional<QString>& myRole) { return myRole.value_or(GroupMemberEntity::kMember); }

bool isManager(const QString& role) { return role == GroupMemberEntity::kOwner || role == GroupMemberEntity::kAdmin; }

bool shows(const QString& myRole, Control control)
{
    const bool owner = myRole == GroupMemberEntity::kOwner;
    // There is no default label, so a compiler that checks enum switches can point out a new
    // Control not handled here; a value that matches no case is hidden.
    switch (control) {
    case Control::MediaAndMute:
    case Control::LeaveGroup: return true;
    case Control::DeleteGroup: return owner;
    case Control::AvatarChange:
    case Control::NameChange:
    case Control::DescriptionChange:
    case Control::AddMembers:
    case Control::ManageMembers:
    case Control::SettingsCard: return isManager(myRole);
    }
    return false;
}

std::vector<Control> visibleControls(const QString& myRole)
{
    std::vector<Control> shown;
    // The list is written by hand: a new Control has to be added here as well as in shows, or it
    // never appears in the result.
    for (const Control c : {Control::AvatarChange, Control::NameChange, Control::DescriptionChange, Control::AddMembers,
                            Control::ManageMembers, Control::SettingsCard, Control::MediaAndMute, Control::LeaveGroup,
                            Control::DeleteGroup})
        if (shows(myRole, c))
            shown.push_back(c);
    return shown;
}

bool canManage(const QString& myRole, const std::optional<QString>& myUserId, const GroupMemberEntity& member)
{
    // When my own id is unknown the comparison is with an empty string, so a member with a
    // non-empty id counts as somebody else.
    return isManager(myRole) && member.userId != myUserId.value_or(QString())
        && member.role != GroupMemberEntity::kOwner;
}

std::vector<RoleOption> roleSheetOptions(const QString& myRole, const QString& memberRole)
{
    if (!isManager(myRole) || memberRole == GroupMemberEntity::kOwner)
        return {};
    std::vector<RoleOption> options;
    // Only an owner may promote. An owner opening an admin gets MakeMember and Remove; an admin
    // opening a plain member gets Remove alone.
    if (myRole == GroupMemberEntity::kOwner && memberRole != GroupMemberEntity::kAdmin)
        options.push_back(RoleOption::MakeAdmin);
    if (memberRole != GroupMemberEntity::kMember)
        options.push_back(RoleOption::MakeMember);
    options.push_back(RoleOption::Remove);
    return options;
}

QString joinedName(const std::optional<QString>& first, const std::optional<QString>& last)
{
    QStringList parts;
    for (const auto& part : {first, last})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(QLatin1Char(' '));
}

QString memberSheetName(const GroupMemberEntity& member)
{
    const QString name = joinedName(member.firstName, member.lastName);
    if (!name.isEmpty())
        return name;
    return member.username.value_or(QString());
}

QString memberDisplayName(const GroupMemberEntity& member)
{
    const QString name = memberSheetName(member);
    return name.isEmpty() ? member.userId : name;
}

}  // namespace zorva::group_roles
