#pragma once

namespace zorva::host::win32 {

// Joins the console of the parent process; when there is none and a debugger is attached, opens a
// console of its own so that debug output has somewhere to go. Started normally, nothing happens.
void attachConsole();

// Opens a new console and points standard output and error at it.
void attachDebugConsole();

}  // namespace zorva::host::win32
