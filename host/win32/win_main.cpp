// The program's entry on Windows: a graphical program started by the user or for a "zorvaid" link.

#include "host/host_main.h"
#include "host/host_utils.h"
#include "host/win32/debug_console.h"
#include "host/win32/register_url_protocol.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> commandLineArgumentsUtf8()
{
    const wchar_t* line = GetCommandLineW();
    if (!line)
        return {};
    return zorva::host::commandLineArgumentsUtf8(reinterpret_cast<const char16_t*>(line));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    zorva::host::win32::registerUrlProtocol();
    zorva::host::win32::attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const std::vector<std::string> arguments = commandLineArgumentsUtf8();
    const int exitCode = zorva::host::hostMain(__argc, __argv, arguments);
    // When the window could not be opened the program leaves without leaving the apartment.
    if (exitCode == 0)
        CoUninitialize();
    return exitCode;
}
