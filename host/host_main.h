#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorva::host {

class EngineHostWindow;

// The program after its platform preparations: builds the engine project from the "data" directory
// beside the program and `entrypointArguments`, opens the main window hidden, shows it on the
// engine's first frame and runs the event loop. Returns the event loop's exit code after it ended and 1 when the
// window or the engine cannot be created (a line on stderr says why).
//
// `argc`/`argv` go to the toolkit only; the entry-point arguments are taken before the toolkit
// removes its own options from them.
//
// `afterFirstFrame`, when set, runs once the window has been shown with its first frame: work that
// the first screen does not need waits until then.
int hostMain(int& argc, char** argv, const std::vector<std::string>& entrypointArguments,
             std::function<void(EngineHostWindow&)> afterFirstFrame = {});

}  // namespace zorva::host
