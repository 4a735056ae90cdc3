// The assistant screen at scale: its thread of 5,000 messages opened (model, layout at the newest
// end, first paint), and one repaint of the connected view at 1280 x 720, which the orbit animation
// asks for on every frame. Prints figures: wall-clock time, and in brackets the UI thread's own CPU
// time.

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/chat/assistant_chat_feed.h"
#include "app/features/assistant/presentation/screen/assistant_screen.h"
#include "app/features/assistant/presentation/screen/assistant_screen_parts.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

// Builds the same messages on every call. The text cycles with i % 4 and each message is a minute
// later than the one before, so index order is also time order, oldest first. File and action rows
// are laid over this base by further remainders of i.
std::vector<MessageEntity> thread(int count)
{
    static const QStringList texts = {
        QStringLiteral("What is on my calendar today?"),
        QStringLiteral("You have two meetings: the design review at 10:00 and lunch with Ann at 13:00. "
                       "The agenda is at https://zorva.test/agenda"),
        QStringLiteral("ok"),
        QStringLiteral("A longer answer that wraps over several lines of the bubble because it keeps going with "
                       "details about the plan, the budget and the people who will be there.")};
    std::vector<MessageEntity> list;
    list.reserve(size_t(count));
    const Instant start = Instant::fromUtc(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("m%1").arg(i);
        m.conversationId = QStringLiteral("thread");
        m.senderId = QStringLiteral("me");
        m.content = texts.at(i % texts.size());
        m.sentAt = start.addSeconds(std::int64_t(i) * 60);
        // The sender is "me" throughout, so the role in the metadata is what marks the odd
        // messages as the assistant's.
        if (i % 2)
            m.metadata = QJsonObject{{"assistantRole", "assistant"}};
        // Hits i = 7, 57, 107 and so on, 100 of 5,000. These are odd numbers, so the file rows
        // carry the assistant's role too.
        if (i % 50 == 7) {
            m.fileUrl = QStringLiteral("https://files.zorva.test/report.pdf");
            m.fileName = QStringLiteral("report.pdf");
            m.fileSize = 2621440;
        }
        // Hits i = 3, 43, 83 and so on, 125 of 5,000. The assignment replaces the whole metadata
        // object, which is why the role is written again. No index meets both this test and the
        // file test: one needs a last digit of 3, the other of 7.
        if (i % 40 == 3)
            m.metadata = QJsonObject{
                {"assistantRole", "assistant"},
                {"action", QJsonObject{{"type", "call_made"}, {"entityId", "c"}, {"title", "Звонок: Ann"}}}};
        list.push_back(std::move(m));
    }
    return list;
}

// The readings are valid only after restart(). Both CPU readings have to come from the same
// thread, since their difference is taken.
struct Stopwatch {
    QElapsedTimer wall;
    double cpuStart = 0;
    void restart()
    {
        // Read before the wall clock starts, so the cost of this call stays out of the wall
        // figure.
        cpuStart = threadCpuMs();
        wall.start();
    }
    double ms() const { return wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return threadCpuMs() - cpuStart; }
};

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();

    // Fonts and glyphs loaded, as in a running program.
    {
        // Forty messages are enough to draw every kind of row once: the action at i = 3 and the
        // file at i = 7. The block destroys this feed before the timed runs begin.
        AssistantThread warm;
        warm.reset(thread(40));
        AssistantChatFeed feed(warm, {});
        ThemeController::attach(&feed, ThemeMode::Light);
        feed.resize(900, 700);
        feed.setStatus(AssistantChatStatus::ready);
        feed.show();
        QPixmap pixmap(feed.size());
        feed.render(&pixmap);
    }

    // Each run builds a new thread and feed and prints its own line, so a slow first run stays
    // visible.
    for (int run = 0; run < 3; ++run) {
        AssistantThread messages;
        AssistantChatFeed feed(messages, {});
        ThemeController::attach(&feed, ThemeMode::Light);
        feed.resize(900, 700);
        feed.setStatus(AssistantChatStatus::ready);
        feed.show();
        QPixmap frame(feed.size());
        frame.fill(Qt::transparent);
        // Built before the timer starts and then moved into the model, so making the test data is
        // not part of the figure.
        std::vector<MessageEntity> loaded = thread(5000);
        Stopwatch timer;
        timer.restart();
        messages.reset(std::move(loaded));
        // No event loop runs here to carry out a delayed layout, so it is asked for directly and
        // falls inside the timing.
        feed.list()->doItemsLayout();
        feed.list()->scrollToBottom();
        feed.render(&frame);
        std::printf("open a thread of 5000 messages (model, layout, first paint): %.1f ms [cpu %.1f] (target 50)\n",
                    timer.ms(), timer.cpuMs());
    }

    FakeClock clock;
    testing::RestClientFixture rest(QStringLiteral("http://127.0.0.1:9"), clock);
    AssistantChatApi api(*rest.dio);
    AssistantScreen::Services services;
    services.controller.clock = &clock;
    services.controller.chatApi = &api;
    AssistantScreen screen(services);
    ThemeController::attach(&screen, ThemeMode::Dark);
    screen.resize(1280, 720);
    screen.show();
    QWidget* connected = screen.findChild<QWidget*>(QStringLiteral("assistantConnected"));
    connected->resize(1280, 720);
    connected->setAttribute(Qt::WA_DontShowOnScreen);
    QPixmap frame(1280, 720);
    // An untimed first paint, so one-time work does not enter the samples.
    connected->render(&frame);
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        // The first value runs from 0 to 59/60, the flag alternates and the last value grows from
        // 1.0 to 1.177, so no two repaints are given the same frame. Set before the timer starts:
        // only the painting is timed.
        screen.orb()->setFrame(i / 60.0, i % 2 == 0, 1.0 + 0.003 * i);
        Stopwatch timer;
        timer.restart();
        connected->render(&frame);
        times.push_back(timer.ms());
    }
    std::printf("repaint the connected view at 1280x720: median %.2f ms (target 4)\n", median(times));
    return 0;
}
