#include "host/engine_host_window.h"
#include "host/heap_warmup.h"
#include "host/host_main.h"
#include "host/url_scheme_registration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every start makes this program the user's handler of "zorvaid" links, once the first frame is
// shown (the first screen does not need it). A failure costs only the links, so it is reported and
// the program goes on.
void registerUrlScheme()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    auto registration = zorva::host::UrlSchemeRegistration::fromEnvironment();
    if (!registration.registerProgram(program))
        std::fprintf(stderr, "zorvadesk: cannot register the zorvaid URL scheme: %s\n",
                     qPrintable(registration.errorString()));
}

}  // namespace

int main(int argc, char** argv)
{
    zorva::host::limitHeapArenas();
    // First, so that the worker runs while the toolkit and the app library load.
    if (std::function<void()> warming = zorva::host::warmUpHeap())
        QThreadPool::globalInstance()->start(std::move(warming));
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return zorva::host::hostMain(argc, argv, arguments, [](zorva::host::EngineHostWindow& window) {
        registerUrlScheme();
        QTimer::singleShot(zorva::host::kHeapWarmUpEndsAfterFirstFrame, &window, [&window] {
            zorva::host::endHeapWarmUp();
            // Start-up is over and nobody waits: the first voice note of a new install would
            // otherwise hold the UI while GStreamer looks into every plug-in.
            window.buildSoundRegistryAside();
        });
    });
}
