// The messenger home with 5,000 conversations at 480 x 800: the cached list read at a start, the
// first paint of the list, one search keystroke (filter and sort) and scrolling frames (median,
// 95th percentile and longest) once the list has laid its rows out. Prints, never fails; a frame of
// a 60 Hz display lasts 16.7 ms.

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Builds a messenger stack in one process, from a temporary box store up to MessengerBloc, and
// times a ConversationsView on top of it. Synthetic conversations are saved to the cache first,
// loaded back through the bloc, and then shared by every view built below. Each theme gets five
// throwaway views for the first paint and one lasting view for keystrokes and scrolling. Frames
// are rendered straight into an image, so a sample needs no real display. QuietDesktop claims
// focus and ignores notifications, which keeps desktop work out of the figures.
struct QuietDesktop final : MessengerDesktopHooks {
    bool windowHasFocus() const override { return true; }
    QCoro::Task<> showMessage(QString, QString, QString) override { co_return; }
    void showAndFocusWindow() override {}
};

// Makes the same list on every run, so figures can be compared between runs. Ids are unique ("c0",
// "c1" and so on), and the moduli 9, 13, 11, 4 and 3 mix the kinds, flags and senders without
// randomness.
std::vector<ConversationEntity> conversations(int count)
{
    const QStringList names = {"Anna", "Boris", "Vera", "Gleb", "Dina", "Egor", "Zoya", "Ilya", "Kira", "Lev"};
    std::vector<ConversationEntity> list;
    const Instant now = Instant::fromUtc(2026, 12, 14, 12);
    for (int i = 0; i < count; ++i) {
        ConversationEntity c;
        c.id = QStringLiteral("c%1").arg(i);
        c.participantIds = {QStringLiteral("me"), QStringLiteral("u%1").arg(i)};
        // The test for 9 comes first and wins over the one for 13: conversation 13 is a channel,
        // but 117, divisible by both, is a group.
        c.type = i % 9 == 0 ? ConversationEntity::kGroup
            : i % 13 == 0   ? ConversationEntity::kChannel
                            : ConversationEntity::kDirect;
        // Only direct chats carry a person's name, such as "Anna 10" for i = 10; groups and
        // channels get "Team 9" or "Team 13". The search queries further down are chosen to suit
        // both forms.
        if (c.type == ConversationEntity::kDirect)
            c.otherUserName = names[i % names.size()] + QStringLiteral(" %1").arg(i);
        else
            c.name = QStringLiteral("Team %1").arg(i);
        c.lastMessageContent = QStringLiteral("Message number %1 about the quarterly plan").arg(i);
        c.lastMessageSenderId = i % 3 ? QStringLiteral("u%1").arg(i) : QStringLiteral("me");
        c.lastMessageSenderName = QStringLiteral("Sender");
        // Each conversation is 97 seconds older than the one before, so the list is built newest
        // first with no equal times. The last of 5,000 lies 4,999 * 97 = 484,903 seconds back,
        // about five and a half days.
        c.lastMessageAt = now.addSeconds(-i * 97);
        // Only every fourth conversation can have unread messages, and the count stays within 0 to
        // 16: i = 20 gives 3, while i = 68 gives 0 because 68 is a multiple of 17.
        c.unreadCount = i % 4 == 0 ? i % 17 : 0;
        c.isMuted = i % 11 == 0;
        list.push_back(c);
    }
    return list;
}

// Takes the samples by value, so sorting leaves the caller's order alone. The index is share times
// the count, cut down to a whole number and capped at the last element: 200 samples at 0.95 give
// index 190, the 191st smallest. A share of 1 would otherwise index past the end, and an empty
// list gives 0.
double percentile(std::vector<double> v, double share)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

// With an even count this is the upper of the two middle samples, not their mean: 50 samples give
// index 25, the 26th smallest.
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, because the platform plugin is picked
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    AppFonts::ensureLoaded();
    // Declared before the store, so it is destroyed after it: the directory is removed only once
    // nothing above it uses the files.
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    FakeClock clock;
    MessengerCacheService::init(boxes);

    const QString base = closedPortUrl();
    EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, EndpointCacheOpener{}, clock);
    auto tokens = std::make_shared<MemoryTokenStore>();
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens);
    // Must come before the client is created: the next statement moves `auth` away and leaves the
    // pointer null, so its tokens could not be reached any more.
    RealtimeSession session(endpoints, auth->tokens(), clock);
    auto dio = DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>("bench"), endpoints, Clock::system());
    MessengerRemoteDataSource source(*dio, session, clock);
    MessengerCacheService cache(boxes, clock);
    PendingMessageService pending(boxes);
    pending.init();
    PendingMeshSendQueue queue;
    // The mesh side is wired to callbacks that do nothing or return no value, so the adapter can
    // be built without any peers.
    MeshMessengerAdapter adapter(MeshMessengerAdapter::Wiring{
        [](Envelope, PeerId) -> QCoro::Task<> { co_return; }, [](const PeerId&) { return std::optional<PeerId>{}; },
        [](const PeerId&) { return std::optional<QString>{}; }, [] { return std::optional<QString>{}; },
        [](const OrderedJson&) {}, [](const QString&) { return QStringList{}; }});
    MessengerRepositoryImpl repo(
        source, adapter, cache, {}, [](const QString&) { return false; }, [] { return std::optional<QString>{}; },
        queue, clock);
    QuietDesktop desktop;
    MessengerBloc bloc(repo, cache, pending, queue, desktop, clock);

    constexpr int kCount = 5000;
    // Fills the cache before the load is timed; the cost of writing the list is not part of the
    // printed figure.
    cache.saveConversations(conversations(kCount));
    // A start shows the cached list before the server answers: read, decoded and sorted inside `add`.
    QElapsedTimer fromCache;
    fromCache.start();
    bloc.add(LoadConversations{});
    std::printf("cached list of %zu conversations shown in %.2f ms\n", bloc.conversations().size(),
                fromCache.nsecsElapsed() / 1e6);
    // Goes on only when all conversations are present and the bloc has stopped loading, so that
    // the views below start from a settled state. There is no time limit: both conditions must
    // come true for the benchmark to proceed.
    while (bloc.conversations().size() < size_t(kCount) || bloc.state().isLoading)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QWidget root;
    auto* scope = new LocalizationScope(&root);
    scope->setLocale(QStringLiteral("en"));
    // Shown, or nothing under it would be: its children paint only as parts of a shown window.
    root.resize(480, 800);
    root.show();

    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        std::vector<double> firstPaint;
        for (int round = 0; round < 5; ++round) {
            // A child of `root` that lives for one round. Its destructor deletes the view and
            // detaches it from `root`, so each round builds the view anew and no earlier one
            // remains to be painted.
            QWidget host(&root);
            ThemeController::attach(&host, mode);
            host.resize(480, 800);
            // Started after the host exists and has its theme, so the sample covers building the
            // view, showing it and rendering one frame, including the allocation of the image.
            QElapsedTimer timer;
            timer.start();
            ConversationsServices services;
            services.bloc = &bloc;
            services.clock = &clock;
            auto* view = new ConversationsView(services, &host);
            view->resize(host.size());
            host.show();
            QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
            // Paints synchronously into the image, without waiting for the event loop to deliver a
            // paint event.
            host.render(&frame);
            firstPaint.push_back(timer.nsecsElapsed() / 1e6);
        }

        // This host stays for the rest of the theme's pass, so keystrokes and scrolling act on one
        // view that is already open, as they do for a user.
        QWidget host(&root);
        ThemeController::attach(&host, mode);
        host.resize(480, 800);
        ConversationsServices services;
        services.bloc = &bloc;
        services.clock = &clock;
        auto* view = new ConversationsView(services, &host);
        view->resize(host.size());
        host.show();
        QCoreApplication::processEvents();

        // The filter and sort alone, then the whole keystroke (filter, sort and the model).
        std::vector<double> filterOnly;
        std::vector<double> keystroke;
        const QSet<QString> pinned{"c10", "c20", "c30"};
        const QSet<QString> archived{"c40"};
        // Prefixes that grow as if typed, with narrowing and widening result sets. Ten queries
        // over five rounds give 50 samples for each of the two keystroke figures.
        const QStringList queries = {"a", "an", "ann", "anna", "anna 1", "b", "bo", "t", "te", "team"};
        for (int round = 0; round < 5; ++round) {
            for (const QString& q : queries) {
                QElapsedTimer timer;
                timer.start();
                // Called directly on the bloc's list, apart from the view. The two sets are passed
                // by address and must outlive the call.
                const auto rows = filterConversations(bloc.conversations(), {q, FilterTab::all, &pinned, &archived});
                filterOnly.push_back(timer.nsecsElapsed() / 1e6);
                Q_UNUSED(rows);
                // Restarted so that the standalone filter above is not counted in the whole
                // keystroke. The sample ends when setSearchText returns; no frame is rendered
                // inside it.
                timer.restart();
                view->setSearchText(q);
                keystroke.push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        // Without this the list would still be filtered by the last query, "team", and scrolling
        // would run over far fewer rows.
        view->setSearchText(QString());
        // The list lays its rows out in batches between events, as it does on screen before a
        // user scrolls.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        // Scrolling: one wheel step (72 px) and the frame it paints.
        std::vector<double> scroll;
        QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar* bar = view->listView()->verticalScrollBar();
        // At most 200 * 72 = 14,400 px are covered. The scroll bar clamps its value to the
        // maximum, so a shorter list would go on repainting its end without moving.
        for (int step = 0; step < 200; ++step) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(bar->value() + 72);
            host.render(&frame);
            scroll.push_back(timer.nsecsElapsed() / 1e6);
        }
        // Each max_element result is dereferenced, which needs non-empty samples; the fixed loop
        // counts above guarantee that.
        std::printf("%s: first paint median %.2f ms (max %.2f); keystroke filter+sort median %.3f ms (max %.3f), "
                    "whole keystroke median %.2f ms (max %.2f); scroll frame median %.2f ms (p95 %.2f, max %.2f)\n",
                    mode == ThemeMode::Light ? "light" : "dark", median(firstPaint),
                    *std::max_element(firstPaint.begin(), firstPaint.end()), median(filterOnly),
                    *std::max_element(filterOnly.begin(), filterOnly.end()), median(keystroke),
                    *std::max_element(keystroke.begin(), keystroke.end()), median(scroll), percentile(scroll, 0.95),
                    *std::max_element(scroll.begin(), scroll.end()));
    }
    return 0;
}
