// Renders the signed-out frame (drifting blobs, window bar, frosted card with a form) at
// 1280 x 720 and prints the time per frame; the blobs repaint it on every animation frame.
// Prints, never fails.

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>

#include <cstdio>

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
    }
    return 0;
}
