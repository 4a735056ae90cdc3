#pragma once

#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QProcessEnvironment>
#include <QString>

namespace zorva::engine {

// The session bus the D-Bus libraries would use under `env` without launching one: the address in
// DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in XDG_RUNTIME_DIR; empty when neither is
// there (where the libraries would try to launch a bus, which is what made a start wait).
QString sessionBusAddress(const QProcessEnvironment& env);

// Finds out whether a credential store on the session bus of `env` can answer, asking only the bus
// itself and, where the store runs, one property of it (bounded by a short time-out):
// - no bus, a bus that does not answer, or neither the Secret Service ("org.freedesktop.secrets")
//   nor KWallet owned or activatable there: unreachable;
// - the Secret Service running with its default keyring unlocked, or KWallet: ready;
// - a locked or missing default keyring, or a Secret Service that has to be started first (it then
//   starts locked): prompting when the user can see the prompt (a display, and for GNOME Keyring
//   its prompter owned or activatable), otherwise unreachable.
// Answers through `done` while `context` lives.
void probeSecretService(const QProcessEnvironment& env, QObject* context, ReachCallback done);

}  // namespace zorva::engine
