// The notes screen over a long list: with 5,000 notes in the store and the screen shown at
// 480 x 800, how long an edit takes to show in the list (from the repository call to the repainted
// card); and a refresh that merges 1,000 server notes from the dev server into the store while the
// screen follows it: the UI thread's CPU time for it and its longest stall. Prints, never fails.
//
//     notes_bench [runs]

#include "app/core/testing/dev_server.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/notes/notes_test_support.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_screen.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

constexpr int kLocalNotes = 5000;
constexpr int kServerNotes = 1000;

void printSpread(const char* what, std::vector<double> values, const char* target)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: min %.1f median %.1f max %.1f (%s)\n", what, values.front(), values[values.size() / 2],
                values.back(), target);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    NotesWorld world(server, Clock::system().now());

    // 5,000 synchronised notes in the store.
    QList<NoteEntity> seeded;
    const Instant base = Clock::system().now().addSeconds(-100000);
    for (int i = 0; i < kLocalNotes; ++i) {
        NoteEntity note;
        note.id = QStringLiteral("local-%1").arg(i, 5, 10, QLatin1Char('0'));
        note.title = QStringLiteral("Note %1").arg(i);
        note.content = QStringLiteral("Line one of note %1\nline two\nline three\nline four").arg(i);
        note.createdAt = base.addSeconds(i);
        note.updatedAt = note.createdAt;
        seeded.append(note);
    }
    world.local->apply(seeded, {});

    QWidget window;
    window.resize(480, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    // The screen's refresh on opening would drop the local notes the server does not have: the
    // edits are measured offline.
    world.goOffline();
    NotesScreen::Services services;
    services.repository = world.repo.get();
    auto* screen = new NotesScreen(std::move(services));
    layout->addWidget(screen);
    window.show();
    QElapsedTimer opening;
    opening.start();
    while (screen->model()->rowCount() < kLocalNotes && opening.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();

    std::printf("notes screen at 480x800 (offscreen), %d notes in the store\n", kLocalNotes);
    std::vector<double> edits;
    for (int run = 0; run < runs; ++run) {
        const int row = run * 7;
        const QString id = screen->model()->noteAt(row).id;
        const QString title = QStringLiteral("Edited %1").arg(run);
        QElapsedTimer wall;
        wall.start();
        const std::optional<QString> newTitle = title;
        const std::optional<QString> newContent = QStringLiteral("changed");
        QCoro::waitFor(world.repo->update(id, newTitle, newContent));
        while (screen->model()->noteAt(row).title != title && wall.elapsed() < 5000)
            QCoreApplication::processEvents();
        screen->listView()->viewport()->repaint();
        edits.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    printSpread("edit shown in the list, ms", edits, "target under 30");
    {
        QElapsedTimer part;
        part.start();
        const QList<NoteEntity> all = world.local->getAll();
        const double readMs = double(part.nsecsElapsed()) / 1e6;
        part.restart();
        const std::optional<QString> t = QStringLiteral("x");
        QCoro::waitFor(world.repo->update(all.first().id, t, t));
        const double updateMs = double(part.nsecsElapsed()) / 1e6;
        part.restart();
        screen->model()->setNotes(world.local->getAll());
        const double modelMs = double(part.nsecsElapsed()) / 1e6;
        part.restart();
        screen->listView()->doItemsLayout();
        screen->listView()->viewport()->repaint();
        std::printf("parts, ms: read the store %.1f, update %.1f, read + model %.1f, layout + paint %.1f\n", readMs,
                    updateMs, modelMs, double(part.nsecsElapsed()) / 1e6);
    }

    // 1,000 notes on the server, merged into an empty store while the screen follows.
    world.goOnline();
    server.request("POST", "/__test__/notes/seed", {{"userId", world.me.userId}, {"count", kServerNotes}});
    std::vector<double> cpu;
    std::vector<double> stalls;
    StallMeter meter;
    for (int run = 0; run < std::min(runs, 5); ++run) {
        world.storage->boxes.openedBox("notes_local").clear();
        QCoreApplication::processEvents();
        meter.reset();
        const double before = threadCpuMs();
        QCoro::waitFor(world.repo->refresh());
        QCoreApplication::processEvents();
        screen->listView()->viewport()->repaint();
        cpu.push_back(threadCpuMs() - before);
        stalls.push_back(meter.longestMs());
        std::printf("refresh %d: %d rows, UI-thread CPU %.1f ms, longest stall %.1f ms\n", run,
                    screen->model()->rowCount(), cpu.back(), stalls.back());
    }
    printSpread("refresh merging 1,000 server notes, UI-thread CPU ms", cpu, "target under 300");
    printSpread("longest UI-thread stall during it, ms", stalls, "for reference");
    return 0;
}
