#include "app/main.h"

#include "app/core/theme/theme_controller.h"
#include "engine/app_entry.h"
#include "app/l10n/localization_scope.h"

#include <QVBoxLayout>
#include <QWidget>

namespace zorva {

void appMain(engine::AppContext* context)
{
    QWidget* view = context->view;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    // The root view: every screen below it reads its texts and colours from here.
    auto* root = new QWidget(view);
    root->setObjectName(QStringLiteral("ZorvaIdApp"));
    root->setAutoFillBackground(true);
    new LocalizationScope(root);
    // Dark unless the user chose otherwise; the window is not shown yet, so nothing animates.
    ThemeController::application().setThemeMode(ThemeMode::Dark, false);
    layout->addWidget(root);
    root->show();
}

}  // namespace zorva

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context)
{
    zorva::appMain(context);
}
