// A developer's look at the signed-in frame: the shell at several sections, with hover states, at
// full screen size, in a short window with the scrolling activity bar, and the signed-out window bar,
// each in the light and the dark theme.
//
//   zorva_shell_gallery DIR   renders every state to DIR/<name>.png and exits

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/desktop/shell/activity_bar.h"
#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/desktop/shell/title_bar.h"
#include "app/core/desktop/shell/window_controls.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/theme_controller.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QVBoxLayout>

#include <cstdio>

using namespace zorva;

namespace {

// Imitates the pointer entering the widget, so hover states can be pictured without a real mouse.
// sendEvent() delivers before it returns, which is why the event can live on the stack.
void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(widget, &enter);
}

QWidget* placeholder(const QString& title)
{
    return new EmptyStateView(MaterialIcons::inbox, title, QStringLiteral("Nothing here yet"));
}

// Finds an activity-bar icon by its exact label and returns null when none matches. The caller
// passes the result straight to hover(), so a label in the table of states must be spelled as the
// bar has it.
ActivityBarIcon* iconNamed(DesktopShell& shell, const QString& label)
{
    for (ActivityBarIcon* icon : shell.activityBar()->icons()) {
        if (icon->section().label == label)
            return icon;
    }
    return nullptr;
}

// Pending events are handled first, so that layout changes and repaints caused by a hover just
// sent are finished before the widget is grabbed. The result is printed and also returned for the
// exit code.
bool save(QWidget& widget, const QString& path)
{
    QCoreApplication::processEvents();
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 if a picture could not be written and 0 otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is constructed, because that removes the options Qt itself
    // understands from argc and argv; only the directory should be left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorva_shell_gallery <output directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    ThemeController::installApplicationLook();
    bool ok = true;

    struct State {
        const char* name;
        const char* path;
        QSize size;
        const char* hovered;  // an activity-bar label, "close", "maximize" or ""
    };
    const State states[] = {
        {"messenger", "/dashboard/messenger", {1280, 800}, ""},
        {"wallet_hover_calendar", "/dashboard/billing/wallet", {1280, 800}, "Calendar"},
        {"ai_settings_hover_close", "/dashboard/settings/ai-toggles", {1280, 800}, "close"},
        {"settings_hover_maximize", "/dashboard/settings/wallpaper", {1280, 800}, "maximize"},
        {"maximized_notes", "/dashboard/notes", {1920, 1040}, ""},
        {"short_window", "/dashboard/profile", {900, 480}, ""},
    };
    // Six shell states and one signed-out bar in each theme make fourteen pictures.
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const QString theme = mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const State& state : states) {
            // Declared before the host so that it is destroyed after it: the shell's window
            // actions are built on this object, and the shell goes down with the host.
            testing::FakeWindowManagerPlugin window;
            QWidget host;
            ThemeController::attach(&host, mode);
            auto* layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* shell =
                new DesktopShell({[](const QString&) {}, [] {}}, std::make_shared<PluginWindowActions>(window));
            layout->addWidget(shell);
            shell->setLocation(QString::fromLatin1(state.path), placeholder(QString::fromLatin1(state.name)));
            host.resize(state.size);
            host.show();
            // Lets the shown shell take its final layout before an enter event is sent to one of
            // its parts.
            QCoreApplication::processEvents();
            const QString hovered = QString::fromLatin1(state.hovered);
            if (hovered == QLatin1String("close"))
                hover(shell->titleBar()->controls()->closeButton());
            else if (hovered == QLatin1String("maximize"))
                hover(shell->titleBar()->controls()->maximizeButton());
            else if (!hovered.isEmpty())
                hover(iconNamed(*shell, hovered));
            // The operator &= does not short-circuit, so save() runs even after an earlier
            // failure, and one failure stays recorded to the end. A name comes out as
            // shell_messenger_light.png.
            ok &= save(host, out.filePath(QStringLiteral("shell_%1_%2.png").arg(QLatin1String(state.name), theme)));
        }

        QWidget signedOut;
        ThemeController::attach(&signedOut, mode);
        signedOut.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&signedOut);
        column->setContentsMargins(0, 0, 0, 0);
        auto* chrome = new DesktopWindowChrome;
        column->addWidget(chrome);
        // Takes up the height left over, so the bar stays at the top of the 120 pixel window.
        column->addStretch(1);
        signedOut.resize(800, 120);
        signedOut.show();
        QCoreApplication::processEvents();
        hover(chrome->closeButton());
        ok &= save(signedOut, out.filePath(QStringLiteral("signed_out_bar_%1.png").arg(theme)));
    }
    return ok ? 0 : 1;
}
