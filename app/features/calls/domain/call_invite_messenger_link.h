#pragma once

namespace zorva {

class CallInviteBloc;
class CallInviteFeed;
class MessengerBloc;

// The state holder follows the messenger's through this link, connected only here; each connection
// lives as long as both of its ends.
// Invitations, which the messenger shows as cards in their chats, and account changes; and back:
// the end of the pending invite removes the invitation cards from the chats.
void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, MessengerBloc& messenger);

}  // namespace zorva
