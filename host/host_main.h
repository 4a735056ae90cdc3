#pragma once

namespace zorva::host {

// The program: registers the URL scheme, builds the engine project, opens the main window hidden
// and shows it on the first frame, runs the loop. 0 after a normal close, 1 when the window or the
// engine cannot be created.
int hostMain(int argc, char** argv);

}  // namespace zorva::host
