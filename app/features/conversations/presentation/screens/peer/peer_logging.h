#pragma once

#include <QLoggingCategory>

namespace zorva {

// Another user's profile, shared media and the share target: "[UserProfile]", "[SharedMedia]",
// "[ShareTarget]".
Q_DECLARE_LOGGING_CATEGORY(lcPeerProfile)  // zorva.messenger.peer

}  // namespace zorva
