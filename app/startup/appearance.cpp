/*
 * Maps stored theme text to a mode and reads both appearance settings without letting a read error
 * reach the caller: a std::exception is logged and a usable result still returned.
 */
#include "app/startup/appearance.h"
#include "app/core/utils/log.h"
#include "app/startup/startup_logging.h"

#include <exception>

namespace zorva {

ThemeMode themeModeFromStored(const std::optional<QString>& text)
{
    if (!text || *text == QLatin1String("dark"))
        return ThemeMode::Dark;
    if (*text == QLatin1String("light"))
        return ThemeMode::Light;
    if (*text == QLatin1String("system"))
        return ThemeMode::System;
    // Case matters, so "Light" or an empty text ends here too.
    return ThemeMode::Dark;
}

QCoro::Task<StoredAppearance> readStoredAppearance(std::function<QCoro::Task<std::optional<QString>>()> readLanguage,
                                                   std::function<QCoro::Task<std::optional<QString>>()> readTheme)
{
    StoredAppearance out;
    try {
        // If this read throws, the theme is not read at all; if only the next one throws, the
        // language is already in `out`.
        out.languageCode = co_await readLanguage();
        out.themeMode = themeModeFromStored(co_await readTheme());
    } catch (const std::exception& caught) {
        logHandled(lcStartup, QStringLiteral("[startup] stored appearance unreadable; dark"), caught);
        out.themeMode = ThemeMode::Dark;
    }
    co_return out;
}

}  // namespace zorva
