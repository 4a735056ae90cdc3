#pragma once

namespace zorva {

class AnalystFeed;
class CallInviteBloc;
class CallInviteFeed;
class ContactRequestsBloc;
class ContactRequestsFeed;
class GroupsBloc;
class GroupsFeed;
class IMessengerRepository;
class MessengerBloc;

// The state holders that follow the messenger hear it through feeds, connected here and only here:
// to the messenger's realtime events and to what the messenger's holder announces. Pointing a
// feed at another source (a realtime session of its own) changes this one place. Each connection
// lives as long as both of its ends.

// Analyst chunks and seams, system messages and account changes.
void linkAnalystFeed(AnalystFeed& feed, IMessengerRepository& repository, MessengerBloc& messenger);

// Call invitations, their calls answered or ended, account changes; and back: the end of the
// pending invite removes the invitation cards from the chats.
void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, IMessengerRepository& repository,
                     MessengerBloc& messenger);

// Group changes and group calls heard in realtime, the calls a fresh conversation list names,
// account changes; and back: a group changed by its holder reloads the conversation list.
void linkGroups(GroupsFeed& feed, GroupsBloc& groups, IMessengerRepository& repository, MessengerBloc& messenger);

// Contact requests received and accepted in realtime, the messenger's connection and account
// changes; and back: an accepted request reloads the conversation list, and a request refused
// because the two are contacts already opens their direct chat.
void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, IMessengerRepository& repository,
                         MessengerBloc& messenger);

}  // namespace zorva
