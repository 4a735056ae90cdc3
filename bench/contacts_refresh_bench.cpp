// Refreshing 1,000 contacts (400 accepted, 300 incoming, 300 sent) from the dev server while the
// contacts screen shows them at 480 x 800: the wall time of each refresh, the watchAll emissions it
// caused, and the longest the UI thread went without turning its event loop. The first refresh
// fills an empty box; the later ones merge into a full one. Prints, never fails.
//
//     contacts_refresh_bench [runs]

#include "app/core/testing/dev_server.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/contacts/contacts_test_support.h"
#include "app/features/contacts/presentation/screens/contacts_screen.h"
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

constexpr int kAccepted = 400;
constexpr int kIncoming = 300;
constexpr int kPending = 300;

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    ContactsWorld world(server, Clock::system().now());
    const QJsonObject bulk{
        {"userId", world.me.userId}, {"accepted", kAccepted}, {"incoming", kIncoming}, {"pending", kPending}};
    if (server.request("POST", "/__test__/contacts/bulk", bulk).status != 200) {
        std::fprintf(stderr, "the bulk hook failed\n");
        return 1;
    }

    QWidget window;
    window.resize(480, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));

    int emissions = 0;
    qsizetype listed = 0;
    const auto watch = world.repo->watchAll([&](const QList<ContactItemEntity>& items) {
        ++emissions;
        listed = items.size();
    });
    QCoreApplication::processEvents();

    ContactsScreen::Services services;
    services.repository = world.repo.get();
    services.clock = world.clock.get();
    services.tile.accentFor = [](const QString& text) { return rainbowColorFor(text); };
    services.tile.now = [&world] { return world.clock->now(); };
    auto* screen = new ContactsScreen(std::move(services));
    layout->addWidget(screen);
    window.show();
    // The screen's own refresh on opening is not one of the measured runs.
    QElapsedTimer opening;
    opening.start();
    while (screen->model()->rowCount() < kAccepted + kIncoming + kPending && opening.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Start again from an empty box for the first measured run.
    world.contactsBox().clear();
    QCoreApplication::processEvents();

    std::printf("contacts refresh, %d contacts, screen at 480x800 (offscreen)\n", kAccepted + kIncoming + kPending);
    std::printf("%-6s %10s %10s %12s %8s\n", "run", "wall ms", "emissions", "longest ms", "rows");
    std::vector<double> walls;
    std::vector<double> stalls;
    StallMeter meter;
    for (int run = 0; run < runs; ++run) {
        emissions = 0;
        meter.reset();
        QElapsedTimer wall;
        wall.start();
        QCoro::waitFor(world.repo->refresh());
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        // Emissions the refresh scheduled still arrive in the next turn of the loop.
        QCoreApplication::processEvents();
        const double longest = meter.longestMs();
        walls.push_back(ms);
        stalls.push_back(longest);
        std::printf("%-6s %10.1f %10d %12.1f %8lld\n", run == 0 ? "cold" : qPrintable(QString::number(run)), ms,
                    emissions, longest, static_cast<long long>(screen->model()->rowCount()));
    }
    std::sort(walls.begin(), walls.end());
    std::printf("wall ms: min %.1f median %.1f max %.1f (target under 1000)\n", walls.front(), walls[walls.size() / 2],
                walls.back());
    std::printf("longest UI-thread stall ms: %.1f (target at most 50)\n",
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("rows the last emission carried: %lld\n", static_cast<long long>(listed));
    return 0;
}
