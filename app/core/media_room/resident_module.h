#pragma once

#include <QString>

namespace zorva {

// Opens the library `name` of `directory` ("lib" + name + ".so" on Linux) through GLib's module
// loader, keeps it loaded for the rest of the process and returns its symbol `symbol`; null, with
// the loader's reason in `error`, when either cannot be had.
//
// Not dlopen: a library that links libsoup (or another library that calls GLib's loader while it
// is set up) calls GLib's loader holding the system loader's lock, while a media thread loading one
// of its plug-ins holds GLib's lock and waits for the system's, and the two wait for each other for
// ever. GLib's loader takes its own lock first, in the order every media thread takes them.
void* resolveInResidentModule(const QString& directory, const QString& name, const char* symbol, QString* error);

}  // namespace zorva
