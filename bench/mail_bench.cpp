// The mailbox at scale and the heaviest mails: frame times (median, p95, worst) while scrolling a
// list of 5,000 loaded messages; what sending 10 MB of attachments costs the UI thread (CPU
// time) and the process (extra resident memory at the peak), the whole send through the REST
// client to the dev server; and opening an 11.6 MB message on the reading screen: the time until
// its body shows, the longest the window stops answering, the UI thread's CPU and the extra
// memory, then the same for "Show all". Prints figures; never fails on a timing.

#include "app/core/testing/dev_server.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mail/presentation/mail_body_view.h"
#include "app/features/mail/presentation/mail_detail_screen.h"
#include "app/features/mail/presentation/mail_items_store.h"
#include "app/features/mail/presentation/mail_list_model.h"
#include "app/features/mail/presentation/mail_tile.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QCoroTask>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long residentKb()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void scrollList()
{
    MailItemsStore store;
    QList<MailListItemEntity> items;
    const Instant start = Instant::fromUtc(2026, 1, 1);
    for (int i = 0; i < 5000; ++i) {
        MailListItemEntity item;
        item.uid = 5000 - i;
        item.from = QStringLiteral("Sender %1 <sender%1@example.org>").arg(i % 97);
        item.subject = QStringLiteral("Quarterly report, part %1 of the long series of updates").arg(i);
        item.snippet = QStringLiteral("Here is the text that previews the message body in one line, cut at the end");
        item.date = start.addSeconds(std::int64_t(i) * 3600);
        item.seen = i % 3;
        item.hasAttachments = i % 5 == 0;
        items << item;
    }
    QWidget window;
    ThemeController::attach(&window, ThemeMode::Light);
    auto* list = new QListView(&window);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    const double openedAt = wallMs();
    store.reset(items);
    auto* model = new MailListModel(store, list);
    list->setModel(model);
    list->setItemDelegate(new MailTile(Clock::system(), list));
    window.resize(900, 700);
    list->resize(900, 700);
    window.show();
    QApplication::processEvents();
    list->viewport()->repaint();
    std::printf("5,000 rows: opened and first frame in %.1f ms\n", wallMs() - openedAt);

    std::vector<double> frames;
    QScrollBar* bar = list->verticalScrollBar();
    for (int step = 0; step < 400; ++step) {
        const double t0 = wallMs();
        bar->setValue(bar->value() + 37);
        list->viewport()->repaint();
        frames.push_back(wallMs() - t0);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scrolling 5,000 rows: frame median %.2f ms, p95 %.2f ms, worst %.2f ms (target: under 16 ms)\n",
                frames[frames.size() / 2], frames[frames.size() * 95 / 100], frames.back());
}

void sendTenMegabytes()
{
    testing::DevServer server;
    if (!server.start()) {
        std::printf("send: the dev server did not start\n");
        return;
    }
    testing::RestClientFixture rest(server.baseUrl().toString(), Clock::system());
    const testing::DevServer::Tokens user = server.mintTokens();
    rest.tokens->access = user.accessToken;
    server.request("POST", "/__test__/mail/account", {{"userId", user.userId}, {"hasMailbox", true}});
    MailRepositoryImpl repo(std::make_shared<MailRemoteDataSource>(rest.dio, Clock::system()));

    // What the compose screen holds: two files read whole, 10,485,760 bytes in all.
    QList<QByteArray> files{QByteArray(6 * 1024 * 1024, 'a'), QByteArray(4 * 1024 * 1024, 'b')};
    for (QByteArray& f : files)
        f.detach();
    const long before = residentKb();
    const double cpu0 = threadCpuMs();
    const double wall0 = wallMs();
    long peak = before;
    bool done = false;
    // As the compose screen sends: the files are encoded on a worker, then handed to the repository.
    auto send = [](MailRepositoryImpl& repository, QList<QByteArray> bytes, bool& finished) -> QCoro::Task<> {
        auto encode = [bytes] {
            QList<MailOutgoingAttachment> outgoing;
            for (const QByteArray& f : bytes)
                outgoing.append(MailOutgoingAttachment{f.toBase64(), QStringLiteral("file.bin")});
            return outgoing;
        };
        try {
            QList<MailOutgoingAttachment> outgoing = co_await runOffUiThread(std::move(encode));
            auto task = repository.sendMessage(QStringLiteral("x@example.org"), QStringLiteral("Files"),
                                               QStringLiteral("see"), std::nullopt, std::move(outgoing));
            co_await std::move(task);
        } catch (const std::exception& e) {
            std::printf("send failed: %s\n", e.what());
        }
        finished = true;
    };
    auto watching = send(repo, files, done);
    // Memory is sampled on a timer and the loop sleeps between events: a loop that spun would
    // count its own turns as the UI thread's work.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentKb()); });
    sampler.start(5);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    std::printf("sending 10 MB of attachments: UI thread %.1f ms of CPU (target: under 150 ms), %.1f ms wall, "
                "peak extra memory %.1f MB (target: under 40 MB)\n",
                threadCpuMs() - cpu0, wallMs() - wall0, (peak - before) / 1024.0);
}

// Turns the event loop until `done`, sampling the resident memory meanwhile; the loop sleeps
// between events, so its own turns do not count as the UI thread's work.
template <typename Done> long runUntil(Done done, long peak)
{
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentKb()); });
    sampler.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return std::max(peak, residentKb());
}

void openBigMail(const char* label, int textBytes, int htmlBytes)
{
    testing::DevServer server;
    if (!server.start()) {
        std::printf("big mail: the dev server did not start\n");
        return;
    }
    testing::RestClientFixture rest(server.baseUrl().toString(), Clock::system());
    const testing::DevServer::Tokens user = server.mintTokens();
    rest.tokens->access = user.accessToken;
    const auto seeded = server.request("POST", "/__test__/mail/big",
                                       {{"userId", user.userId}, {"textBytes", textBytes}, {"htmlBytes", htmlBytes}});
    const std::int64_t uid = seeded.json().value("uid").toInteger();
    auto repo = std::make_shared<MailRepositoryImpl>(std::make_shared<MailRemoteDataSource>(rest.dio, Clock::system()));

    QWidget window;
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    auto* layout = new QVBoxLayout(&window);
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    QTemporaryDir temp;

    StallMeter stalls;
    const long before = residentKb();
    const double cpu0 = threadCpuMs();
    const double wall0 = wallMs();
    stalls.reset();
    auto* screen =
        new MailDetailScreen(repo, uid, QStringLiteral("INBOX"), MailAttachmentFiles(temp.path(), {}), Clock::system());
    layout->addWidget(screen);
    long peak = runUntil([screen] { return screen->form() != MailDetailScreen::Form::Loading; }, before);
    screen->bodyView()->viewport()->repaint();
    const double openedMs = wallMs() - wall0;
    std::printf("opening the %s mail: body shown after %.0f ms (goal: under 1000 ms), window stalled at most %.0f ms, "
                "UI thread %.0f ms of CPU, peak extra memory %.1f MB (goal: under 150 MB)%s\n",
                label, openedMs, stalls.longestMs(), threadCpuMs() - cpu0, (peak - before) / 1024.0,
                screen->form() == MailDetailScreen::Form::Loaded ? "" : " -- the load FAILED");

    MailBodyView* body = screen->body();
    const double cpu1 = threadCpuMs();
    const double wall1 = wallMs();
    stalls.reset();
    body->showAll();
    peak = runUntil([body] { return body->pagesShown() >= body->pageCount(); }, peak);
    screen->bodyView()->viewport()->repaint();
    std::printf("  \"Show all\" (%lld pages): all shown after %.0f ms, window stalled at most %.0f ms, UI thread "
                "%.0f ms of CPU, peak extra memory %.1f MB\n",
                static_cast<long long>(body->pageCount()), wallMs() - wall1, stalls.longestMs(), threadCpuMs() - cpu1,
                (peak - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    scrollList();
    sendTenMegabytes();
    // The message that froze the window: 11.6 MB, as plain text alone and as text and HTML.
    openBigMail("11.6 MB plain-text", 11'600'000, 0);
    openBigMail("11.6 MB text and HTML", 5'800'000, 5'800'000);
    return 0;
}
