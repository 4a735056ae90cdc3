#pragma once

namespace zorva::host::win32 {

// Registers the "zorvaid" URL protocol for the user under HKEY_CURRENT_USER\Software\Classes, on
// every start. Failures are silent: without the key nothing is written, without the command key the
// protocol key keeps its two values.
void registerUrlProtocol();

}  // namespace zorva::host::win32
