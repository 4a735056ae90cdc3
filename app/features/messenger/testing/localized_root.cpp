/*
 * Runs widgets under a single localization scope whose locale is switched in place, so one root
 * serves both languages. Pictures are grabbed from a shown window once the event loop has run for
 * a while.
 */
#include "app/features/messenger/testing/localized_root.h"

#include <QTest>

namespace zorva::testing {

LocalizedRoot::LocalizedRoot() : scope(new LocalizationScope(&root)) { scope->setLocale(QStringLiteral("en")); }

void LocalizedRoot::forEachLook(const std::function<void(ThemeMode, const QString&)>& draw)
{
    for (const QString language : {"en", "ru"}) {
        scope->setLocale(language);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark})
            draw(mode, language + (mode == ThemeMode::Light ? "_light" : "_dark"));
    }
    // Widgets made under the root after the loop must not inherit the last language, "ru".
    scope->setLocale(QStringLiteral("en"));
}

void LocalizedRoot::savePicture(QWidget& window, const QString& name)
{
    window.show();
    // Long enough for the theme's fades to finish.
    QTest::qWait(260);
    window.grab().save(QStringLiteral("/tmp/") + name + QStringLiteral(".png"));
}

}  // namespace zorva::testing
