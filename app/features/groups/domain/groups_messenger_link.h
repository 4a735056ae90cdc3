#pragma once

namespace zorva {

class GroupsBloc;
class GroupsFeed;
class MessengerBloc;

// The state holder follows the messenger's through this link, connected only here; each connection
// lives as long as both of its ends.
// The calls a fresh conversation list names, account changes; and
// back: a group changed by its holder reloads the conversation list.
void linkGroups(GroupsFeed& feed, GroupsBloc& groups, MessengerBloc& messenger);

}  // namespace zorva
