// A developer's view of the router's own pages and the start-up error window, in the light and the
// dark theme: the placeholder of a screen still to come (in the frame and full window) and the call
// screen's join dialog (with and without a password), guest-name dialog and line switcher, each in
// English, Russian and Arabic; the error page, the page of the verification route without address,
// the verification page, the start-up error window.
//
//   zorva_router_gallery --screenshots DIR   renders each to DIR/<name>-<theme>.png and exits

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/router_pages.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/modal_overlay.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"
#include "app/features/calls/presentation/voice_call/line_switcher.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "app/l10n/localization_scope.h"
#include "app/startup/app_startup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <cstdio>

using namespace zorva;

namespace {

class Nobody : public RedirectSession {
public:
    QCoro::Task<bool> hasRefreshToken() override { co_return false; }
    QCoro::Task<bool> isPinEnabled() override { co_return false; }
    QCoro::Task<> savePendingConsent(const QString&) override { co_return; }
};

bool save(QWidget* page, ThemeMode mode, const QString& path, const QString& language = QStringLiteral("en"))
{
    page->resize(900, 560);
    ThemeController::attach(page, mode);
    // The scope tells the page of its language, and sets the application's direction.
    (new LocalizationScope(page))->setLocale(language);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(page, &change);
    for (QWidget* child : page->findChildren<QWidget*>())
        QCoreApplication::sendEvent(child, &change);
    page->setLayoutDirection(QGuiApplication::layoutDirection());
    page->show();
    // A dialog in the page slides in first.
    QEventLoop settle;
    QTimer::singleShot(ModalOverlay::kAnimationMs + 100, &settle, &QEventLoop::quit);
    settle.exec();
    const bool ok = page->grab().save(path);
    page->hide();
    return ok;
}

// A dialog as the call screen shows it: a card over a window of the gallery's size.
template <typename Dialog, typename Info> std::unique_ptr<QWidget> hosted(ThemeMode mode, Info info)
{
    auto host = std::make_unique<QWidget>();
    host->resize(900, 560);
    ThemeController::attach(host.get(), mode);
    Dialog::show(host.get(), std::move(info));
    return host;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--screenshots"));
    const QDir dir(at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("."));
    Nobody session;
    AppRouter router(session);
    RouteState placeholder = *router.table().match(Location(QStringLiteral("/dashboard/notes")));
    RouteState fullWindow = *router.table().match(Location(QStringLiteral("/invite?token=t1")));
    const PublicRoomInfo room{QStringLiteral("Ann Lee"), {}, QStringLiteral("Daily standup"), true};
    const std::vector<CallLine> lines{
        {nullptr, QStringLiteral("room-7f3a9c21"), {}, {}, QStringLiteral("Ann Lee")},
        {nullptr, QStringLiteral("room-b41e"), {}, {}, {}},
        {nullptr, QStringLiteral("room-c9d2"), {}, {}, QStringLiteral("Bob")},
    };
    // The gallery opens no browser: the page shows the state it would after the hand-over.
    KycWebViewScreen::Services kycServices;
    kycServices.openInBrowser = [](const QUrl&) { return true; };
    kycServices.copyToClipboard = [](const QString&) {};
    int failures = 0;
    for (const auto& [mode, name] : {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(name) + QStringLiteral(".png");
        for (const QString language : {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("ar")}) {
            const QString tail = QLatin1Char('-') + language + suffix;
            auto switcher = std::make_unique<LineSwitcher>();
            switcher->setLines(lines, QStringLiteral("room-b41e"));
            PublicRoomInfo open = room;
            open.requiresPassword = false;
            std::unique_ptr<QWidget> pages[] = {
                std::unique_ptr<QWidget>(RouterPages::placeholderPage(placeholder, false, router)),
                std::unique_ptr<QWidget>(RouterPages::placeholderPage(fullWindow, true, router)),
                hosted<JoinRoomDialog>(mode, std::optional<PublicRoomInfo>(room)),
                hosted<JoinRoomDialog>(mode, std::optional<PublicRoomInfo>(open)),
                hosted<GuestNameDialog>(mode, std::optional<QString>(QStringLiteral("Ann Lee"))),
                std::move(switcher),
            };
            const char* names[] = {"placeholder",    "placeholder-full-window", "call-join-password",
                                   "call-join-open", "call-guest-name",         "call-line-switcher"};
            for (int i = 0; i < 6; ++i)
                failures += !save(pages[i].get(), mode, dir.filePath(QString::fromLatin1(names[i]) + tail), language);
        }
        std::unique_ptr<QWidget> pages[] = {
            std::unique_ptr<QWidget>(RouterPages::errorPage(QStringLiteral("/oauth/consent/r1"),
                                                            QStringLiteral("no routes for location: /oauth/consent/r1"),
                                                            router)),
            std::unique_ptr<QWidget>(RouterPages::kycUrlMissingPage(router)),
            std::make_unique<KycWebViewScreen>(QStringLiteral("https://verify.example/flow"), kycServices),
        };
        const char* names[] = {"error-page", "kyc-url-missing", "kyc-web-view"};
        for (int i = 0; i < 3; ++i)
            failures += !save(pages[i].get(), mode, dir.filePath(QString::fromLatin1(names[i]) + suffix));
    }
    for (const auto& [mode, name] : {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
        QWidget* window = showStartupError(
            QStringLiteral("Box \"outbox_v1\" cannot be opened: database disk image is malformed"), nullptr, mode);
        QCoreApplication::processEvents();
        failures += !window->grab().save(dir.filePath(QStringLiteral("startup-error-%1.png").arg(QLatin1String(name))));
        window->hide();
        window->deleteLater();
    }
    std::printf("%d screenshots failed\n", failures);
    return failures ? 1 : 0;
}
