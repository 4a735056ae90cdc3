// The message list at scale: a conversation of 10,000 loaded messages opened (model, layout, first
// paint), the cost of painting one row (also when every row carries reactions), a 50-message older
// page put in front, and frame times (median, p95) while scrolling a freshly opened one. Prints
// figures: wall-clock time, and in brackets the UI thread's own CPU time, which a machine shared
// with other work inflates less.

#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

std::vector<MessageEntity> messages(int from, int count, bool reactions = false)
{
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and https://zorva.test/plan"),
        QStringLiteral("👍")};
    std::vector<MessageEntity> list;
    list.reserve(size_t(count));
    const Instant start = Instant::fromUtc(2024, 1, 1);
    for (int i = from; i < from + count; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("m%1").arg(i);
        m.conversationId = QStringLiteral("c");
        m.senderId = i % 3 ? QStringLiteral("ann") : QStringLiteral("me");
        m.content = texts.at(i % texts.size());
        m.sentAt = start.addSeconds(std::int64_t(i) * 600);
        if (reactions) {
            m.reactions = {{QStringLiteral("👍"), QStringLiteral("ann")}, {QStringLiteral("🔥"), QStringLiteral("me")}};
            if (i % 2)
                m.reactions.push_back({QStringLiteral("👍"), QStringLiteral("me")});
        }
        list.push_back(std::move(m));
    }
    return list;
}

// Wall-clock and UI-thread CPU time since the last restart.
struct Stopwatch {
    QElapsedTimer wall;
    double cpuStart = 0;
    void restart()
    {
        cpuStart = threadCpuMs();
        wall.start();
    }
    double ms() const { return wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return threadCpuMs() - cpuStart; }
};

// Median, 95th percentile and longest of frame times in ms, and the frames a second their sum allows.
QString frameFigures(std::vector<double> frames)
{
    if (frames.empty())
        return QStringLiteral("no frames");
    double total = 0;
    for (double f : frames)
        total += f;
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double share) { return frames[std::min(frames.size() - 1, size_t(share * frames.size()))]; };
    return QStringLiteral("%1 frames, median %2 ms, p95 %3 ms, max %4 ms (%5 frames/s)")
        .arg(frames.size())
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.95), 0, 'f', 2)
        .arg(frames.back(), 0, 'f', 2)
        .arg(1000.0 * double(frames.size()) / total, 0, 'f', 0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application's style, fonts and theme, as the room paints with them (the platform's
    // default style paints a far costlier scroll bar).
    ThemeController::installApplicationLook();
    ChatMessagesModel model;
    ChatMessagesModel::Context context;
    context.currentUserId = QStringLiteral("me");
    context.otherUserName = QStringLiteral("Ann");
    model.setContext(context);
    MessageBubbleDelegate delegate(model, nullptr);
    ChatListView view(model, delegate);
    ThemeController::attach(&view, ThemeMode::Light);
    view.resize(900, 700);
    view.show();

    // A running program has its fonts and glyphs loaded: open a small conversation first.
    {
        ChatMessagesModel warmModel;
        warmModel.setContext(context);
        MessageBubbleDelegate warmDelegate(warmModel, nullptr);
        ChatListView warmView(warmModel, warmDelegate);
        ThemeController::attach(&warmView, ThemeMode::Light);
        warmView.resize(900, 700);
        warmView.show();
        warmModel.setMessages(messages(0, 40));
        warmView.doItemsLayout();
        QPixmap warm(warmView.size());
        warmView.render(&warm);
    }

    // The window's surface exists before a conversation opens: a fresh 2.5 MB pixmap would add the
    // system's first touch of its pages to the first paint.
    QPixmap frame(view.size());
    frame.fill(Qt::transparent);

    // The room hands the model the list it took from the state holder.
    auto loaded = messages(50, 10000);
    Stopwatch timer;
    timer.restart();
    model.setMessages(std::move(loaded));
    const double modelMs = timer.ms(), modelCpu = timer.cpuMs();
    view.doItemsLayout();
    view.scrollToOffsetFromNewest(0);
    const double layoutMs = timer.ms() - modelMs, layoutCpu = timer.cpuMs() - modelCpu;
    view.render(&frame);
    const double openMs = timer.ms(), openCpu = timer.cpuMs();
    std::printf("open 10000 messages (model, layout, first paint): %.1f ms (model %.1f, layout %.1f, paint %.1f) "
                "[cpu %.1f: %.1f, %.1f, %.1f]\n",
                openMs, modelMs, layoutMs, openMs - modelMs - layoutMs, openCpu, modelCpu, layoutCpu,
                openCpu - modelCpu - layoutCpu);
    {
        // Rows given their exact layout before the first paint; the rest carry an estimate.
        int exact = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            exact += model.rowSize(row).exact ? 1 : 0;
        std::printf("open a 10,000-message chat: first paint %.1f ms (goal under 50 ms) %s; %d rows laid out exactly "
                    "(%d show)\n",
                    openMs, openMs < 50 ? "met" : "MISSED", exact,
                    view.indexAt(QPoint(1, view.viewport()->height() - 2)).row() - view.indexAt(QPoint(1, 1)).row()
                        + 1);
    }

    timer.restart();
    int painted = 0;
    for (int step = 0; step < 60; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 120);
        view.render(&frame);
        const QModelIndex top = view.indexAt(QPoint(1, 1));
        const QModelIndex bottom = view.indexAt(QPoint(1, view.viewport()->height() - 2));
        painted += (bottom.isValid() ? bottom.row() : 0) - (top.isValid() ? top.row() : 0) + 1;
    }
    const double ms = timer.ms(), cpu = timer.cpuMs();
    std::printf("scroll: 60 frames in %.1f ms (%.2f ms per frame, %.3f ms per row) [cpu %.3f ms per row]\n", ms,
                ms / 60, ms / painted, cpu / painted);

    // Back down over the rows just painted: what a frame costs once its rows were drawn.
    timer.restart();
    painted = 0;
    for (int step = 0; step < 60; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 120);
        view.render(&frame);
        const QModelIndex top = view.indexAt(QPoint(1, 1));
        const QModelIndex bottom = view.indexAt(QPoint(1, view.viewport()->height() - 2));
        painted += (bottom.isValid() ? bottom.row() : 0) - (top.isValid() ? top.row() : 0) + 1;
    }
    std::printf("scroll back over painted rows: %.3f ms per row [cpu %.3f ms per row]\n", timer.ms() / painted,
                timer.cpuMs() / painted);

    // The same frames over rows that all carry reaction chips: down once, then back over them.
    {
        ChatMessagesModel reactedModel;
        reactedModel.setContext(context);
        MessageBubbleDelegate reactedDelegate(reactedModel, nullptr);
        ChatListView reactedView(reactedModel, reactedDelegate);
        ThemeController::attach(&reactedView, ThemeMode::Light);
        reactedView.resize(900, 700);
        reactedView.show();
        reactedModel.setMessages(messages(0, 2000, true));
        reactedView.doItemsLayout();
        reactedView.scrollToOffsetFromNewest(0);
        reactedView.render(&frame);
        for (int step = 0; step < 60; ++step) {
            reactedView.verticalScrollBar()->setValue(reactedView.verticalScrollBar()->value() - 120);
            reactedView.render(&frame);
        }
        timer.restart();
        painted = 0;
        for (int step = 0; step < 60; ++step) {
            reactedView.verticalScrollBar()->setValue(reactedView.verticalScrollBar()->value() + 120);
            reactedView.render(&frame);
            const QModelIndex top = reactedView.indexAt(QPoint(1, 1));
            const QModelIndex bottom = reactedView.indexAt(QPoint(1, reactedView.viewport()->height() - 2));
            painted += (bottom.isValid() ? bottom.row() : 0) - (top.isValid() ? top.row() : 0) + 1;
        }
        std::printf("scroll back over painted rows, every row with reactions: %.3f ms per row [cpu %.3f ms per row]\n",
                    timer.ms() / painted, timer.cpuMs() / painted);
    }

    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    std::vector<MessageEntity> withPage = messages(0, 50);
    const auto rest = messages(50, 10000);
    withPage.insert(withPage.end(), rest.begin(), rest.end());
    timer.restart();
    model.setMessages(withPage);
    const double prependMs = timer.ms(), prependCpu = timer.cpuMs();
    view.doItemsLayout();
    view.render(&frame);
    std::printf("prepend 50 older messages: %.2f ms in the model, %.2f ms with layout and paint, resets: %d "
                "[cpu %.2f, %.2f]\n",
                prependMs, timer.ms(), resets, prependCpu, timer.cpuMs());

    // The rest of the rows are measured in idle steps; how long until every height is exact.
    timer.restart();
    QStyleOptionViewItem option;
    option.widget = &view;
    auto unmeasured = [&] {
        for (int row = 0; row < model.rowCount(); ++row)
            if (!delegate.isMeasured(option, row))
                return true;
        return false;
    };
    while (unmeasured() && timer.ms() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("every row measured in idle steps after: %.0f ms [cpu %.0f]\n", timer.ms(), timer.cpuMs());

    // Frames of a user scrolling a freshly opened 10,000-message chat up from its newest message, one
    // wheel step (120 px) a frame: each frame moves, lays out the rows it reaches and paints the
    // whole view. A 60 Hz display gives a frame 16.7 ms.
    {
        ChatMessagesModel freshModel;
        freshModel.setContext(context);
        MessageBubbleDelegate freshDelegate(freshModel, nullptr);
        ChatListView freshView(freshModel, freshDelegate);
        ThemeController::attach(&freshView, ThemeMode::Light);
        freshView.resize(900, 700);
        freshView.show();
        freshModel.setMessages(messages(0, 10000));
        freshView.doItemsLayout();
        freshView.scrollToOffsetFromNewest(0);
        freshView.render(&frame);
        std::vector<double> frames;
        for (int step = 0; step < 400; ++step) {
            QElapsedTimer one;
            one.start();
            freshView.verticalScrollBar()->setValue(freshView.verticalScrollBar()->value() - 120);
            freshView.render(&frame);
            frames.push_back(one.nsecsElapsed() / 1e6);
        }
        std::printf("scroll frames over unpainted rows: %s\n", qPrintable(frameFigures(frames)));
        frames.clear();
        for (int step = 0; step < 400; ++step) {
            QElapsedTimer one;
            one.start();
            freshView.verticalScrollBar()->setValue(freshView.verticalScrollBar()->value() + 120);
            freshView.render(&frame);
            frames.push_back(one.nsecsElapsed() / 1e6);
        }
        std::printf("scroll frames back over painted rows: %s\n", qPrintable(frameFigures(frames)));
    }

    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS", 5) == 0)
            std::printf("memory: %s", line);
    if (status)
        std::fclose(status);
    return 0;
}
