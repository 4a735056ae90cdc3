#pragma once

namespace zorva {

class ContactRequestsBloc;
class ContactRequestsFeed;
class MessengerBloc;

// The state holder follows the messenger's through this link, connected only here; each connection
// lives as long as both of its ends.
// The messenger's connection and account changes; and back: an accepted request reloads the
// conversation list, and a request refused because the two are contacts already opens their
// direct chat.
void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, MessengerBloc& messenger);

}  // namespace zorva
