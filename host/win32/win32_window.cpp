/*
 * Places the main window and matches its title bar to the system theme. Placement turns logical
 * pixels into physical ones by the DPI of the target monitor; the theme is read from the user's
 * registry on each call, so calling again after a theme change picks up the new value.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windows.h>

namespace zorva::host::win32 {

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;

unsigned monitorDpi(POINT origin)
{
    // An origin off every screen still yields the nearest monitor.
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = USER_DEFAULT_SCREEN_DPI;
    UINT dpiY = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return USER_DEFAULT_SCREEN_DPI;
    // For the effective DPI Windows reports the same value on both axes, so one is enough.
    return dpiX;
}

}  // namespace

void placeWindow(void* hwnd, const WindowRect& logical)
{
    const WindowRect physical = scaleForDpi(logical, monitorDpi(POINT{logical.x, logical.y}));
    // SWP_NOZORDER makes the null insert-after handle ignored, and SWP_NOACTIVATE keeps the focus
    // where it is.
    SetWindowPos(static_cast<HWND>(hwnd), nullptr, physical.x, physical.y, physical.width, physical.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void applySystemTheme(void* hwnd)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &lightTheme,
                     &size)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(hwnd), kUseImmersiveDarkMode, &dark, sizeof(dark));
}

bool isSystemThemeChange(const void* msg)
{
    return static_cast<const MSG*>(msg)->message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

}  // namespace zorva::host::win32
