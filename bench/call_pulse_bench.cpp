// The avatars of a 1:1 call left to breathe: two pulsing avatars (the peer's large one and the own
// tile) in a call-sized window, first with nobody speaking, then with the peer speaking (the call
// reporting it five times a second, as speaker updates arrive), then with the reports stopped while
// the peer is still marked speaking. Prints the process's CPU over 10 s as a share of one core, the
// avatars' paints and the UI thread's wake-ups a second, and the resident
// memory before the call, during it and after hang-up (the window closed and deleted). Runs under
// the offscreen platform unless QT_QPA_PLATFORM names another (xcb under Xvfb, for instance).
// Prints, never fails.

#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/theme_controller.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdio>

using namespace zorva;

namespace {

using zorva::bench::spin;

constexpr int kMeasureMs = 10000;
constexpr int kSettleMs = 6000;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// A filled circle the size of a call's avatar.
class Face final : public QWidget {
public:
    explicit Face(int diameter) { setFixedSize(diameter, diameter); }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x5b, 0x6b, 0xd6));
        p.setPen(Qt::NoPen);
        p.drawEllipse(rect());
    }
};

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void measure(const char* what, PaintCounter& counter, const char* goal)
{
    counter.paints = 0;
    zorva::bench::WakeCounter wakes;
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(kMeasureMs);
    const double seconds = wall.elapsed() / 1000.0;
    const double share = 100.0 * (cpuSeconds() - before) / seconds;
    std::printf("%s: %.2f%% of a core over %.0f s, %.1f avatar paints and %.1f wake-ups a second (%s)\n", what, share,
                seconds, counter.paints / seconds, wakes.wakes() / seconds, goal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    spin(500);
    const double idleMiB = residentMiB();

    auto* window = new QWidget;
    ThemeController::attach(window, ThemeMode::Dark);
    window->resize(480, 720);
    auto* column = new QVBoxLayout(window);
    auto* peer = new PulsingAvatar(new Face(120), QColor(0x4c, 0xaf, 0x50), false);
    auto* own = new PulsingAvatar(new Face(64), QColor(0x21, 0x96, 0xf3), false);
    column->addWidget(peer, 0, Qt::AlignHCenter);
    column->addWidget(own, 0, Qt::AlignHCenter);
    PaintCounter counter;
    peer->installEventFilter(&counter);
    own->installEventFilter(&counter);
    window->show();
    spin(kSettleMs);

    measure("1:1 call, nobody speaking, after settling", counter, "goal under 5% of a core");
    peer->setSpeaking(true);
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, peer, [peer] { peer->setSpeaking(true); });
    reports.start(200);
    spin(500);
    measure("1:1 call, the peer speaking", counter, "at most 30 frames a second, at most 50 wake-ups");
    reports.stop();
    spin(kSettleMs);
    measure("1:1 call, the peer marked speaking, no new report", counter, "at rest: no frames");
    peer->setSpeaking(false);
    spin(kSettleMs);
    const double duringMiB = residentMiB();

    window->close();
    delete window;
    spin(1000);
    const double afterMiB = residentMiB();
    std::printf("resident: %.1f MiB before the call, %.1f MiB during it, %.1f MiB after hang-up: %+.1f MiB kept "
                "(goal within 5 MiB)\n",
                idleMiB, duringMiB, afterMiB, afterMiB - idleMiB);
    return 0;
}
