#pragma once

// Screenshots of screens in each theme and language, for a person to look at.

#include "app/core/theme/theme_controller.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace zorva::testing {

// Screenshots are written only when ZORVA_SCREENSHOT_DIR names a directory: each theme and
// language in turn, one file "<name>_<light|dark>_<language>.png" a picture.
struct ScreenshotRun {
    QString directory;
    ThemeMode mode = ThemeMode::Light;
    QString language;

    // Every theme and language pair, or none when no screenshots were asked for.
    static QList<ScreenshotRun> all(const QStringList& languages = {QStringLiteral("en"), QStringLiteral("ru")})
    {
        const QString directory = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return {};
        QDir().mkpath(directory);
        QList<ScreenshotRun> runs;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
            for (const QString& language : languages)
                runs.append({directory, mode, language});
        return runs;
    }

    // Puts the tree at `root` in this run's theme and language, at once (no cross-fade), attaching
    // a theme controller there first when none is. The tree must already hold a localization scope.
    void applyTo(QWidget* root) const
    {
        if (ThemeController* theme = ThemeController::attachedAt(root))
            theme->setThemeMode(mode, false);
        else
            ThemeController::attach(root, mode);
        LocalizationScope::of(root)->setLocale(language);
    }

    // Saves `widget` as `name` once `settleMs` of real time let the animations end.
    bool save(QWidget* widget, const QString& name, int settleMs = 300) const
    {
        QCoreApplication::processEvents();
        QTest::qWait(settleMs);
        const QString theme = mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        return widget->grab().save(QStringLiteral("%1/%2_%3_%4.png").arg(directory, name, theme, language));
    }
};

}  // namespace zorva::testing
