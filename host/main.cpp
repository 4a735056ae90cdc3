#include "host/host_main.h"
#include "host/url_scheme_registration.h"

#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every start makes this program the user's handler of "zorvaid" links. A failure costs only the
// links, so it is reported and start-up goes on.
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
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    registerUrlScheme();
    return zorva::host::hostMain(argc, argv, arguments);
}
