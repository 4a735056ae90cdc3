// A minimal app library for the engine's own tests: records what the engine handed it.
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context)
{
    auto* layout = new QVBoxLayout(context->view);
    QStringList args;
    for (const auto& a : context->arguments)
        args << QString::fromUtf8(a);
    auto* label = new QLabel(args.join(QLatin1Char('|')), context->view);
    label->setObjectName(QStringLiteral("args"));
    layout->addWidget(label);
    context->view->setProperty("pluginsSeenAtEntry", context->plugins->registrationOrder().size());
    // "--defer": hold frames back until the "allowFrames" button is clicked.
    if (context->arguments.contains("--defer")) {
        context->deferFirstFrame();
        auto* allow = new QPushButton(QStringLiteral("allow"), context->view);
        allow->setObjectName(QStringLiteral("allowFrames"));
        QObject::connect(allow, &QPushButton::clicked, allow,
                         [allowFrames = context->allowFirstFrame] { allowFrames(); });
        layout->addWidget(allow);
    }
}
