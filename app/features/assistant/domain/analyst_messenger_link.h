#pragma once

namespace zorva {

class AnalystFeed;
class MessengerBloc;

// The state holder follows the messenger's through this link, connected only here; each connection
// lives as long as both of its ends.
// The analyst's stream hears the messenger's system messages and account changes.
void linkAnalystFeed(AnalystFeed& feed, MessengerBloc& messenger);

}  // namespace zorva
