#pragma once

// Screenshots of the group pages for looking at them: with ZORVA_SCREENSHOTS set to a directory,
// `snapGroupsWindow` saves the window in light and dark, English and Russian (and Arabic, right to
// left, in light). Without it, nothing.

#include "app/core/theme/theme_controller.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <functional>

namespace zorva::testing {

inline void snapGroupsWindow(QWidget* root, const QString& name, const std::function<void()>& prepare = {})
{
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    struct Look {
        ThemeMode mode;
        const char* language;
    };
    for (const Look look : {Look{ThemeMode::Light, "en"}, Look{ThemeMode::Dark, "en"}, Look{ThemeMode::Light, "ru"},
                            Look{ThemeMode::Dark, "ru"}, Look{ThemeMode::Light, "ar"}}) {
        ThemeController::attachedAt(root)->setThemeMode(look.mode, false);
        LocalizationScope::of(root)->setLocale(QString::fromLatin1(look.language));
        QTest::qWait(30);
        if (prepare)
            prepare();
        QTest::qWait(350);
        root->grab().save(QStringLiteral("%1/%2_%3_%4.png")
                              .arg(dir, name, look.mode == ThemeMode::Dark ? "dark" : "light", look.language));
    }
    ThemeController::attachedAt(root)->setThemeMode(ThemeMode::Light, false);
    LocalizationScope::of(root)->setLocale(QStringLiteral("en"));
    QTest::qWait(30);
}

}  // namespace zorva::testing
