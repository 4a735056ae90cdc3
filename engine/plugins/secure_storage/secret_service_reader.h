#pragma once

#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QByteArray>
#include <QString>

namespace zorva::engine {

// Reads one entry that QtKeychain keeps in the Secret Service ("org.qt.keychain" items: the entry's
// name as "user", the plugin's service as "server", a text as "plaintext"), straight over the
// session bus at `address`, in a session encrypted as libsecret's (1024-bit Diffie-Hellman, AES-128
// in CBC mode). QtKeychain reads the same entry through libsecret, which brings GIO, GObject and
// libgcrypt into the process (about 4 MiB resident for the life of the program); this needs only
// what the process maps anyway.
//
// Answers through `done` while `context` lives, with `found` only for an unlocked item holding a
// text; anything else (no such item, a locked one, another encoding, an error on the bus) answers
// with `ok` false and the reason, and the caller asks QtKeychain instead.
void readSecretServiceText(const QString& address, const QString& service, const QString& name, QObject* context,
                           CredentialCallback done);

}  // namespace zorva::engine
