/*
 * Finds a console for the program's output, the parent's before a new one. For a new console the C
 * streams are reopened on CONOUT$, as they may have started without a usable target.
 */
#include "host/win32/debug_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace zorva::host::win32 {

void attachConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole();
}

void attachDebugConsole()
{
    // This fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace zorva::host::win32
