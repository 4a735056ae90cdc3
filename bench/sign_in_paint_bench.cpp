// Paints the sign-in screen at 1400 x 900 in both themes and prints what each kind of frame costs:
// the first frame of the process (nothing cached yet), the first frame of a later sign-in screen,
// a frame of the drifting blobs (the whole window, blobs moved), and the repaint a blinking caret
// asks for (the e-mail field's area, nothing else moved). Prints, never fails.

#include "app/core/theme/theme_controller.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

constexpr int kRuns = 25;

double timeOf(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    auto repository = std::make_shared<testing::FakeAuthRepository>();
    AuthBloc bloc(repository);

    bool first = true;
    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        const char* theme = mode == ThemeMode::Dark ? "dark" : "light";
        QWidget host;
        ThemeController::attach(&host, mode);
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.resize(1400, 900);
        host.show();
        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);

        auto open = [&] {
            auto* screen = new LoginScreen(bloc, {});
            layout->addWidget(screen);
            screen->show();
            layout->activate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return screen;
        };

        std::vector<double> firstFrames;
        for (int run = 0; run <= kRuns; ++run) {
            LoginScreen* screen = open();
            const double ms = timeOf([&] { host.render(&frame); });
            if (first) {
                std::printf("sign-in %-5s first frame of the process   %6.2f ms\n", theme, ms);
                first = false;
            } else {
                firstFrames.push_back(ms);
            }
            delete screen;
            QCoreApplication::processEvents();
        }
        std::printf("sign-in %-5s first frame of a new screen   median %6.2f ms\n", theme, median(firstFrames));

        LoginScreen* screen = open();
        host.render(&frame);
        std::vector<double> blobFrames;
        std::vector<double> caretFrames;
        const QRect field(screen->emailField()->mapTo(&host, QPoint(0, 0)), screen->emailField()->size());
        for (int run = 0; run < kRuns; ++run) {
            // The blobs' clock runs on real time: a short sleep moves them as a frame interval does.
            QThread::msleep(17);
            QCoreApplication::processEvents();
            blobFrames.push_back(timeOf([&] { host.render(&frame); }));
            caretFrames.push_back(timeOf([&] { host.render(&frame, field.topLeft(), QRegion(field)); }));
        }
        std::printf("sign-in %-5s repaint, blobs moved          median %6.2f ms\n", theme, median(blobFrames));
        std::printf("sign-in %-5s repaint of the e-mail field   median %6.2f ms\n", theme, median(caretFrames));
        delete screen;
    }
    return 0;
}
