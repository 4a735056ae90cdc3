// Builds and paints each account screen at 1280 x 800 and prints the time: the construction of the
// screen and its first full frame, as when a route opens it (target: under 16 ms, one frame).
// Prints, never fails.

#include "app/core/theme/theme_controller.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/forgot_password_screen.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/screens/register_screen.h"
#include "app/features/auth/presentation/screens/two_fa_screen.h"
#include "app/features/auth/presentation/screens/verify_email_screen.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorva;

// Times five account screens under the dark and the light theme, all inside one process with a
// fake repository behind a single shared bloc. For each theme a host widget gets its theme and
// locale first, then every screen is built, laid out, painted into an image and deleted, over and
// over. One timer covers each pass and is read twice, so the second figure includes the first.
// Sorting the samples then gives the medians and the worst case that are printed.
int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    auto repository = std::make_shared<testing::FakeAuthRepository>();
    AuthBloc bloc(repository);

    // Factories rather than ready screens, so that construction falls inside the timed part. They
    // hold the bloc by reference, so it has to outlive them.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> screens = {
        {"LoginScreen", [&] { return new LoginScreen(bloc, {}); }},
        {"TwoFAScreen", [&] { return new TwoFAScreen(bloc, {}, QStringLiteral("challenge")); }},
        {"RegisterScreen", [&] { return new RegisterScreen(bloc, {}); }},
        {"ForgotPasswordScreen", [&] { return new ForgotPasswordScreen(bloc, {}); }},
        {"VerifyEmailScreen",
         [&] { return new VerifyEmailScreen(bloc, {}, QStringLiteral("me@zorva.local"), nullptr); }},
    };
    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        QWidget host;
        ThemeController::attach(&host, mode);
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.resize(1280, 800);
        host.show();
        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        for (const auto& [name, make] : screens) {
            constexpr int kRuns = 15;
            std::vector<double> ms;
            std::vector<double> buildMs;
            // Sixteen passes with the first one dropped leave 15 samples, so after sorting the
            // median is index 7.
            for (int run = 0; run <= kRuns; ++run) {
                QElapsedTimer timer;
                timer.start();
                QWidget* screen = make();
                layout->addWidget(screen);
                screen->show();
                // Lay the screen out as showing it would, then paint the whole frame.
                layout->activate();
                // The null receiver delivers pending layout requests to every widget of this
                // thread, so nested layouts settle before the build time is read.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                const double built = timer.nsecsElapsed() / 1e6;
                host.render(&frame);
                const double elapsed = timer.nsecsElapsed() / 1e6;
                // Saved after both readings, so writing the PNG is not part of the figures.
                if (run == 1 && qEnvironmentVariableIsSet("ZORVA_BENCH_FRAME"))
                    frame.save(qEnvironmentVariable("ZORVA_BENCH_FRAME") + "/" + name + ".png");
                if (run > 0) {  // the first run warms fonts and caches
                    ms.push_back(elapsed);
                    buildMs.push_back(built);
                }
                // Deleting the screen also takes it out of the layout, so the next pass again
                // fills the host alone. Events left over are handled here, outside the timing.
                delete screen;
                QCoreApplication::processEvents();
            }
            std::sort(ms.begin(), ms.end());
            std::sort(buildMs.begin(), buildMs.end());
            std::printf("%-22s %-5s build and layout: median %6.2f ms; with the first frame: median %6.2f ms, "
                        "worst %6.2f ms (target < 16)\n",
                        name, mode == ThemeMode::Dark ? "dark" : "light", buildMs[buildMs.size() / 2],
                        ms[ms.size() / 2], ms.back());
        }
    }
    return 0;
}
