#pragma once

#include "app/core/theme/theme_controller.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

// The stored theme text as a mode: none or "dark" is dark, "light" light, "system" follows the
// operating system; anything else (compared exactly) is dark.
ThemeMode themeModeFromStored(const std::optional<QString>& text);

struct StoredAppearance {
    std::optional<QString> languageCode;
    ThemeMode themeMode = ThemeMode::Dark;
};

// Reads the stored language, then the theme. A failure keeps what was read before it and leaves
// the theme dark.
QCoro::Task<StoredAppearance> readStoredAppearance(std::function<QCoro::Task<std::optional<QString>>()> readLanguage,
                                                   std::function<QCoro::Task<std::optional<QString>>()> readTheme);

}  // namespace zorva
