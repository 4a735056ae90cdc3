#pragma once

#include <QLoggingCategory>

namespace zorva {

// The messenger's components; each line keeps its bracketed tag.
Q_DECLARE_LOGGING_CATEGORY(lcMessengerBloc)           // "[MessengerBloc]"           zorva.messenger.bloc
Q_DECLARE_LOGGING_CATEGORY(lcMessengerSync)           // "[messenger-sync]"          zorva.messenger.sync
Q_DECLARE_LOGGING_CATEGORY(lcMessengerNotifications)  // "[DesktopNotif]"            zorva.messenger.notifications
Q_DECLARE_LOGGING_CATEGORY(lcMessengerMesh)           // "[mesh-adapter]", "[mesh-fanout]", "[mesh-retry]",
                                                      // "[mesh-reconnect]", "[mesh-bloc]"  zorva.messenger.mesh
Q_DECLARE_LOGGING_CATEGORY(lcFavoritesMigration)      // "[HiveFavoritesMigration]"  zorva.messenger.migration

}  // namespace zorva
