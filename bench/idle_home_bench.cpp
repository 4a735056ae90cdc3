// The messenger home left alone: 50 conversations on screen, every one with unread messages (their
// pills pulse), then the same list with everything read; then the sign-in page left alone in a
// 1280 x 800 window, dark and light, then again with the caret blinking in its e-mail field. Prints
// the process's CPU time over 10 s of idling (user and system, getrusage) as a share of one core,
// how many times the list or window painted and how often the UI thread woke up a second. Runs under the offscreen
// platform unless QT_QPA_PLATFORM names another (xcb under Xvfb, for instance). Prints, never fails.
//
//   idle_home_bench [home|sign-in]   (default both)
//   idle_home_bench pictures <folder>

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/desktop/animated_blob_background.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

using zorva::bench::spin;

struct QuietDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};

std::vector<ConversationEntity> conversations(int count, bool unread)
{
    const QStringList names = {"Anna", "Boris", "Vera", "Gleb", "Dina", "Egor", "Zoya", "Ilya", "Kira", "Lev"};
    std::vector<ConversationEntity> list;
    const Instant now = Instant::fromUtc(2026, 12, 14, 12);
    for (int i = 0; i < count; ++i) {
        ConversationEntity c;
        c.id = QStringLiteral("c%1").arg(i);
        c.participantIds = {QStringLiteral("me"), QStringLiteral("u%1").arg(i)};
        c.type = ConversationEntity::kDirect;
        c.otherUserName = names[i % names.size()] + QStringLiteral(" %1").arg(i);
        c.lastMessageContent = QStringLiteral("Message number %1 about the quarterly plan").arg(i);
        c.lastMessageSenderId = QStringLiteral("u%1").arg(i);
        c.lastMessageSenderName = QStringLiteral("Sender");
        c.lastMessageAt = now.addSeconds(-i * 97);
        c.unreadCount = unread ? 1 + i % 120 : 0;
        list.push_back(c);
    }
    return list;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Leaves the loop to run for `ms` and answers the process's CPU seconds and the wall seconds taken.
std::pair<double, double> idleFor(int ms)
{
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(ms);
    return {cpuSeconds() - cpuBefore, wall.elapsed() / 1000.0};
}

// Idles a home over `count` conversations for `idleMs` and prints what it cost.
void idle(int count, bool unread, int idleMs)
{
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    // Nothing of the data side moves while the home idles: its clock stands still.
    FakeClock dataClock;
    MessengerCacheService::init(boxes);

    const QString base = closedPortUrl();
    EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, EndpointCacheOpener{}, dataClock);
    auto tokens = std::make_shared<MemoryTokenStore>();
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
    RealtimeSession session(endpoints, auth->tokens(), dataClock);
    auto dio = DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>("bench"), endpoints, dataClock);
    MessengerRemoteDataSource source(*dio, session, dataClock);
    MessengerCacheService cache(boxes, dataClock);
    PendingMessageService pending(boxes);
    pending.init();
    PendingMeshSendQueue queue;
    MeshMessengerAdapter adapter(MeshMessengerAdapter::Wiring{
        [](Envelope, PeerId) -> QCoro::Task<> { co_return; }, [](const PeerId&) { return std::optional<PeerId>{}; },
        [](const PeerId&) { return std::optional<QString>{}; }, [] { return std::optional<QString>{}; },
        [](const OrderedJson&) {}, [](const QString&) { return QStringList{}; }});
    MessengerRepositoryImpl repo(
        source, adapter, cache, {}, [](const QString&) { return false; }, [] { return std::optional<QString>{}; },
        queue, dataClock);
    QuietDesktop desktop;
    MessengerBloc bloc(repo, cache, pending, queue, desktop, dataClock);

    cache.saveConversations(conversations(count, unread));
    bloc.add(LoadConversations{});
    QElapsedTimer wait;
    wait.start();
    while ((bloc.conversations().size() < size_t(count) || bloc.state().isLoading) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QWidget window;
    auto* scope = new LocalizationScope(&window);
    scope->setLocale(QStringLiteral("en"));
    ThemeController::attach(&window, ThemeMode::Light);
    window.resize(480, 800);
    ConversationsServices services;
    services.bloc = &bloc;
    // The view's own waits (the pulse among them) run in real time.
    services.clock = &Clock::system();
    auto* view = new ConversationsView(services, &window);
    view->resize(window.size());
    window.show();
    PaintCounter counter;
    view->listView()->viewport()->installEventFilter(&counter);
    // Settle: the first paints, the pictures and fonts.
    spin(1000);

    int pulsing = 0;
    for (const ConversationEntity& c : bloc.conversations())
        pulsing += c.unreadCount > 0;
    counter.paints = 0;
    const auto [cpu, seconds] = idleFor(idleMs);
    std::printf("%d rows, %d unread: %.2f%% of a core over %.1f s (%.0f ms CPU), %d list paints (%.1f a second)\n",
                count, pulsing, 100.0 * cpu / seconds, seconds, cpu * 1000, counter.paints, counter.paints / seconds);
    std::fflush(stdout);
}

// Saves the sign-in page in `mode` and `language`, its blobs 3.5 s into their cycle, as shown on screen, as
// sign-in-<dark|light>-<language>.png in `folder`: pictures to set beside those of another build.
void saveSignIn(ThemeMode mode, const QString& language, const QString& folder)
{
    auto repository = std::make_shared<FakeAuthRepository>();
    AuthBloc bloc(repository);
    QWidget window;
    (new LocalizationScope(&window))->setLocale(language);
    ThemeController::attach(&window, mode);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoginScreen(bloc, {}));
    window.resize(1280, 800);
    window.show();
    spin(1000);
    // A few steps up to 3.5 s, so the last shows the page as it stands at rest, taken from the screen.
    for (auto* blobs : window.findChildren<AnimatedBlobBackground*>())
        for (int ms : {2300, 2700, 3100, 3500})
            blobs->findChild<ShownAnimation*>()->animation()->setCurrentTime(ms);
    const QString name =
        QStringLiteral("%1/sign-in-%2-%3.png")
            .arg(folder, mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"), language);
    window.screen()->grabWindow(window.winId()).save(name);
}

// Leaves the sign-in page alone for `idleMs` in `mode` and prints what it cost; `focused`: with the
// e-mail field focused and its caret blinking, as the page stands once its window is active.
void idleSignIn(ThemeMode mode, int idleMs, bool focused)
{
    auto repository = std::make_shared<FakeAuthRepository>();
    AuthBloc bloc(repository);
    QWidget window;
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    ThemeController::attach(&window, mode);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoginScreen(bloc, {}));
    window.resize(1280, 800);
    window.show();
    // Each step of the blobs repaints the window over them.
    PaintCounter counter;
    for (auto* blobs : window.findChildren<AnimatedBlobBackground*>())
        blobs->installEventFilter(&counter);
    if (focused) {
        window.activateWindow();
        window.findChild<QLineEdit*>()->setFocus();
    }
    spin(2000);

    bench::WakeCounter wakes;
    counter.paints = 0;
    const auto [cpu, seconds] = idleFor(idleMs);
    std::printf("sign-in page, %s%s: %.2f%% of a core over %.1f s (%.0f ms CPU), %.1f frames and %.1f wake-ups "
                "a second (goals: under 1%% of a core, at most 50 wake-ups a second)\n",
                mode == ThemeMode::Dark ? "dark" : "light", focused ? ", caret blinking in a field" : "",
                100.0 * cpu / seconds, seconds, cpu * 1000, counter.paints / seconds, wakes.wakes() / seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    AppFonts::ensureLoaded();
    // `home` or `sign-in` runs only that part; `pictures <folder>` saves the sign-in page.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only == QStringLiteral("pictures") && argc > 2) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light})
            for (const char* language : {"en", "ru", "ar"})
                saveSignIn(mode, QString::fromLatin1(language), folder);
        return 0;
    }
    if (only != QStringLiteral("sign-in")) {
        idle(50, true, 10000);
        idle(50, false, 10000);
    }
    if (only != QStringLiteral("home")) {
        for (const bool focused : {false, true}) {
            idleSignIn(ThemeMode::Dark, 10000, focused);
            idleSignIn(ThemeMode::Light, 10000, focused);
        }
    }
    return 0;
}
