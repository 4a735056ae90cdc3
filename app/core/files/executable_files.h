#pragma once

#include <QString>

namespace zorva {

// Whether a file of this name would run code when handed to the system's default application
// (programs, installers, scripts, launchers, shortcuts), judged by its extension, case-insensitive.
// Such a file from a message or a peer is never opened without the user's say (FileOpener asks;
// other callers show its folder instead).
bool isExecutableFileName(const QString& fileName);

}  // namespace zorva
