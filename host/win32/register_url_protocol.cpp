/*
 * Writes the current program's path into the user's registry as the handler of a URL scheme.
 * registerUrlProtocol() takes a list of values built from that path and stores them in order, with
 * one registry key open at a time.
 */
#include "host/win32/register_url_protocol.h"

#include "host/host_utils.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace zorva::host::win32 {

namespace {

// wchar_t has 16 bits on Windows, so this only views the same text; the pointer lasts as long as
// the string does.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

HKEY createKey(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void setString(HKEY key, const RegistryStringValue& value)
{
    // A null name sets the key's default value.
    RegSetValueExW(key, value.name.empty() ? nullptr : wide(value.name), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.data.c_str()), DWORD(value.byteSize()));
}

std::u16string programPath()
{
    wchar_t buffer[kProgramPathCapacity] = {};
    GetModuleFileNameW(nullptr, buffer, DWORD(kProgramPathCapacity));
    // A path longer than the buffer comes back cut and null-terminated, with the buffer's size as its
    // length; the stored command ends at the terminator either way.
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), wcsnlen(buffer, kProgramPathCapacity));
}

}  // namespace

void registerUrlProtocol()
{
    const auto values = urlSchemeRegistryValues(programPath());
    HKEY key = nullptr;
    std::u16string openKeyPath;
    for (const auto& value : values) {
        // Values that follow each other under one key share its handle. The old handle is closed
        // before the next key is created, so the early return leaves none open.
        if (value.key != openKeyPath) {
            if (key)
                RegCloseKey(key);
            key = createKey(value.key);
            openKeyPath = value.key;
            if (!key)
                return;
        }
        setString(key, value);
    }
    if (key)
        RegCloseKey(key);
}

}  // namespace zorva::host::win32
