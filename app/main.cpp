#include "app/main.h"

#include "app/core/utils/async_task.h"
#include "app/core/utils/clock.h"
#include "app/startup/app_startup.h"
#include "engine/app_entry.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace zorva {

namespace {

QCoro::Task<> runStartup(AppStartup* startup, engine::AppContext* context)
{
    QPointer<AppStartup> guard(startup);
    try {
        co_await startup->run();
    } catch (const std::exception& e) {
        // The main window stays hidden; the error window says why and ends the program.
        showStartupError(QString::fromUtf8(e.what()));
        co_return;
    }
    // Frames were held back until the root view exists.
    if (guard && context->allowFirstFrame)
        context->allowFirstFrame();
}

}  // namespace

void appMain(engine::AppContext* context)
{
    if (context->deferFirstFrame)
        context->deferFirstFrame();
    // Lives until the program ends, like the root view it builds.
    auto* startup = new AppStartup(*context, Clock::system(), QCoreApplication::instance());
    startDetached(runStartup(startup, context), QStringLiteral("[main]"));
}

}  // namespace zorva

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context)
{
    zorva::appMain(context);
}
