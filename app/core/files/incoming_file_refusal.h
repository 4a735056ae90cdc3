#pragma once

#include "app/core/files/incoming_files.h"

#include <QString>

#include <vector>

namespace zorva {

class AppLocalizations;

// The sentence that tells the user why `file` was not taken, its name without direction controls
// in a first-strong isolate (U+2068 ... U+2069), so the sentence reads in its language's direction
// and no name can reorder it; empty for a file that was.
QString incomingFileRefusal(const AppLocalizations& t, const IncomingFile& file);
// The refusals of every file not taken, one a line; empty when all were.
QString incomingFilesRefusal(const AppLocalizations& t, const std::vector<IncomingFile>& files);

}  // namespace zorva
