#include "main.h"

#include "engine/app_entry.h"

#include <QVBoxLayout>
#include <QWidget>

namespace zorva {

void appMain(engine::AppContext* context)
{
    QWidget* view = context->view;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new QWidget(view);
    root->setObjectName(QStringLiteral("ZorvaIdApp"));
    root->setAutoFillBackground(true);
    layout->addWidget(root);
    root->show();
}

}  // namespace zorva

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context)
{
    zorva::appMain(context);
}
