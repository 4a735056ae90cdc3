#pragma once

// Windows-only support of the main window. Handles are passed as void* so that Qt code can call
// these functions without including <windows.h>.

#include "host/host_utils.h"

namespace zorva::host::win32 {

// Places the window's outer frame at `logical` (logical pixels) scaled by the DPI of the monitor
// nearest the unscaled origin.
void placeWindow(void* hwnd, const WindowRect& logical);

// Gives the window a dark title bar when the user's apps use the dark theme ("AppsUseLightTheme"
// 0), a light one when it is 1; a missing or unreadable value leaves the title bar as it is.
void applySystemTheme(void* hwnd);

// True for the message that tells windows the system colours (and with them the theme) changed.
bool isSystemThemeChange(const void* msg);

}  // namespace zorva::host::win32
