#pragma once

// A widget root whose texts are English, for widget tests, with pictures of widgets in every
// language and theme on request.

#include "app/core/theme/theme_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace zorva::testing {

struct LocalizedRoot {
    LocalizedRoot();

    const AppLocalizations& texts() const { return scope->table(); }

    // Calls `draw` once for English and Russian in the light and the dark theme, with the look's
    // name ("en_light", "ru_dark"...); English again afterwards.
    void forEachLook(const std::function<void(ThemeMode, const QString& look)>& draw);

    // Shows `window`, lets it settle and saves its picture as /tmp/<name>.png.
    static void savePicture(QWidget& window, const QString& name);

    QWidget root;
    LocalizationScope* scope = nullptr;  // owned by the root
};

}  // namespace zorva::testing
