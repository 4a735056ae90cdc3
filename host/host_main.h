#pragma once

#include <string>
#include <vector>

namespace zorva::host {

// The program after its platform preparations: builds the engine project from the "data" directory
// beside the program and `entrypointArguments`, opens the main window hidden, shows it on the
// engine's first frame and runs the event loop. Returns the event loop's exit code after it ended and 1 when the
// window or the engine cannot be created (a line on stderr says why).
//
// `argc`/`argv` go to the toolkit only; the entry-point arguments are taken before the toolkit
// removes its own options from them.
int hostMain(int& argc, char** argv, const std::vector<std::string>& entrypointArguments);

}  // namespace zorva::host
