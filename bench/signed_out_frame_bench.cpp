// Renders the signed-out frame (drifting blobs, window bar, frosted card with a form) at
// 1280 x 720 and prints the time per frame painted afresh (a first paint, a new theme or size), then
// the time a step of the blobs takes at rest, the bar and the card copied from their kept picture.
// Prints, never fails.

#include "app/core/desktop/animated_blob_background.h"
#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>
#include <QVariantAnimation>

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
        auto* form = new QWidget;
        auto* col = new QVBoxLayout(form);
        col->setSpacing(16);
        col->addWidget(makeDesktopTextField(MaterialIcons::email, QStringLiteral("E-mail")));
        col->addWidget(makeDesktopTextField(MaterialIcons::lock, QStringLiteral("Password")));
        auto* button = new LoadingButton(QStringLiteral("Sign in"));
        button->setPressHandler([] {});
        col->addWidget(button);
        QWidget host;
        ThemeController::attach(&host, mode);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DesktopAdaptiveScaffold(form, DesktopAdaptiveScaffold::kSignInWidth));
        host.resize(1280, 720);
        host.show();
        QCoreApplication::processEvents();

        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        host.render(&frame);  // warm caches
        constexpr int kFrames = 30;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kFrames; ++i)
            host.render(&frame);
        std::printf("signed-out frame 1280x720 %-5s %6.2f ms/frame\n", mode == ThemeMode::Dark ? "dark" : "light",
                    timer.nsecsElapsed() / 1e6 / kFrames);

        // Steps of the blobs 400 ms apart, once the widgets have rested and their picture is made.
        auto* blobs = host.findChild<AnimatedBlobBackground*>()->findChild<ShownAnimation*>()->animation();
        int at = 0;
        for (int i = 0; i < 4; ++i)
            blobs->setCurrentTime(at += 400);
        std::vector<double> steps;
        for (int i = 0; i < kFrames; ++i) {
            QElapsedTimer step;
            step.start();
            blobs->setCurrentTime(at += 400);
            steps.push_back(step.nsecsElapsed() / 1e6);
        }
        std::sort(steps.begin(), steps.end());
        std::printf("signed-out step 1280x720 %-5s %6.2f ms/step (median of %d)\n",
                    mode == ThemeMode::Dark ? "dark" : "light", steps[steps.size() / 2], kFrames);
    }
    return 0;
}
