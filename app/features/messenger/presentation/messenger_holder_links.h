#pragma once

namespace zorva {

class AnalystFeed;
class CallInviteBloc;
class CallInviteFeed;
class ContactRequestsBloc;
class ContactRequestsFeed;
class GroupsBloc;
class GroupsFeed;
class MessengerBloc;
class MessengerEvents;

// The state holders that follow the messenger hear it through feeds, connected here and only here
// to what the messenger's holder announces and to the messenger's own realtime events. Their other
// realtime events come from their features' typed event sources (each feature's module header has
// its `feed...` function). Each connection lives as long as both of its ends.

// System messages and account changes.
void linkAnalystFeed(AnalystFeed& feed, MessengerBloc& messenger);

// Invitations, which the messenger shows as cards in their chats, and account changes; and back:
// the end of the pending invite removes the invitation cards from the chats.
void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, MessengerBloc& messenger);

// Group changes heard in realtime, the calls a fresh conversation list names, account changes; and
// back: a group changed by its holder reloads the conversation list.
void linkGroups(GroupsFeed& feed, GroupsBloc& groups, MessengerEvents& events, MessengerBloc& messenger);

// The messenger's connection and account changes; and back: an accepted request reloads the
// conversation list, and a request refused because the two are contacts already opens their
// direct chat.
void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, MessengerBloc& messenger);

}  // namespace zorva
