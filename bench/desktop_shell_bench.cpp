// Moves between sections of the signed-in frame by Ctrl+1 ... Ctrl+6 at 1280 x 800 and prints the
// time from the key press to the next painted frame (title, activity bar and the section's screen).
// Prints, never fails; a frame of a 60 Hz display lasts 16.7 ms. The UI thread's CPU time is printed
// beside the wall-clock time: on a loaded machine the wall clock also counts the waits for a core
// (and for the painting engine's fill threads).

#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/theme_controller.h"
#include "bench/bench_support.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();

    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        testing::FakeWindowManagerPlugin window;
        QWidget host;
        ThemeController::attach(&host, mode);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // One screen per section, kept like the router keeps the pages of a stack.
        QHash<QString, QWidget*> screens;
        DesktopShell* shell = nullptr;
        shell = new DesktopShell({[&](const QString& location) {
                                      QWidget*& screen = screens[location];
                                      if (!screen)
                                          screen = new EmptyStateView(MaterialIcons::inbox, location);
                                      shell->setLocation(location, screen);
                                  },
                                  [] {}},
                                 std::make_shared<PluginWindowActions>(window));
        layout->addWidget(shell);
        host.resize(1280, 800);
        host.show();
        QCoreApplication::processEvents();

        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> samples, cpu;
        const Qt::Key keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6};
        for (int round = 0; round < 21; ++round) {
            for (Qt::Key key : keys) {
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = bench::threadCpuMs();
                QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
                QApplication::sendEvent(shell->shortcuts(), &press);
                QCoreApplication::processEvents();
                host.render(&frame);
                if (round > 0) {  // the first round creates the screens and warms the caches
                    samples.push_back(timer.nsecsElapsed() / 1e6);
                    cpu.push_back(bench::threadCpuMs() - cpuStart);
                }
            }
        }
        std::sort(samples.begin(), samples.end());
        std::sort(cpu.begin(), cpu.end());
        const auto at = [](const std::vector<double>& v, double q) { return v[std::size_t(q * (v.size() - 1))]; };
        std::printf("section switch to painted frame 1280x800 %-5s median %6.2f ms  p95 %6.2f ms  max %6.2f ms "
                    "(target p95 < 16 ms); UI-thread cpu median %5.2f ms  p95 %5.2f ms\n",
                    mode == ThemeMode::Dark ? "dark" : "light", at(samples, 0.5), at(samples, 0.95), samples.back(),
                    at(cpu, 0.5), at(cpu, 0.95));
    }
    return 0;
}
