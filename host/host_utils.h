#pragma once

// Platform-neutral pieces of the host program. They use the standard library only, so the Windows
// build and the Linux tests share exactly this code.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorva::host {

// UTF-16 to UTF-8. Null, empty or ill-formed input (an unpaired surrogate) gives "".
std::string utf16ToUtf8(const char16_t* text);
std::string utf16ToUtf8(std::u16string_view text);

// Splits a Windows command line the way CommandLineToArgvW does: the program name ends at its
// closing quote (or at white space when unquoted) with no escapes; in the other arguments 2n
// backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n backslashes and a
// literal quote, and backslashes before anything else stay as they are; inside quotes `""` gives a
// literal quote and ends the quoted part.
std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);

// The arguments after the program name, in order, each converted with utf16ToUtf8 (an argument
// that is not valid UTF-16 is passed as "").
std::vector<std::string> commandLineArgumentsUtf8(std::u16string_view commandLine);

inline constexpr std::u16string_view kUrlSchemeKey = u"Software\\Classes\\zorvaid";
inline constexpr std::u16string_view kUrlSchemeCommandKey = u"Software\\Classes\\zorvaid\\shell\\open\\command";
inline constexpr std::u16string_view kUrlSchemeDescription = u"URL:Zorva ID Protocol";
inline constexpr std::u16string_view kUrlProtocolValueName = u"URL Protocol";
// Characters of the buffer the program path is read into.
inline constexpr std::size_t kProgramPathCapacity = 260;

// The command Windows runs for a "zorvaid" link: the quoted program path, then the link quoted, so
// that a path with spaces and the link each stay one argument.
std::u16string urlSchemeOpenCommand(std::u16string_view programPath);

// One REG_SZ value under HKEY_CURRENT_USER.
struct RegistryStringValue {
    std::u16string key;
    std::u16string name;  // empty: the key's default value
    std::u16string data;
    // Bytes stored for the value, the terminating null included.
    std::size_t byteSize() const { return (data.size() + 1) * sizeof(char16_t); }
    bool operator==(const RegistryStringValue&) const = default;
};

// The values that register the "zorvaid" scheme for the user, in the order they are written.
std::vector<RegistryStringValue> urlSchemeRegistryValues(std::u16string_view programPath);

// A window rectangle, origin and outer size.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// Logical pixels to physical pixels for a monitor of `dpi` (96 is 100 %), each value truncated
// toward zero.
WindowRect scaleForDpi(const WindowRect& logical, unsigned dpi);

}  // namespace zorva::host
