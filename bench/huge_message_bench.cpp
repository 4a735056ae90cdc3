// A very long message in an open conversation: 1 KB to 1 MB of text, as one line of words and as
// many short lines, arriving at the bottom of a small conversation. Prints, per text, the time to
// take it in and paint the first frame, a scroll frame over it, and what the conversation list's
// row with it as the preview line costs to paint. Wall-clock times, UI-thread CPU in brackets.
//
// Targets, whatever the text's size: the first paint under 100 ms, a scroll frame and a
// conversation row under 16 ms (one frame at 60 Hz). The last line says whether they were met; as
// every benchmark, it never fails on a timing. The first paint of the process (fonts, glyph caches)
// is printed apart, before the long texts.

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace zorva;
using namespace zorva::bench;

namespace {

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

// Words with a link now and then; `lineEvery` > 0 breaks a line after that many characters.
QString hugeText(qsizetype size, int lineEvery)
{
    static const QStringList words = {QStringLiteral("budget"),   QStringLiteral("plan"),
                                      QStringLiteral("report"),   QStringLiteral("zorva.test/x"),
                                      QStringLiteral("tomorrow"), QStringLiteral("ok")};
    QString text;
    text.reserve(size + 16);
    int line = 0;
    for (int i = 0; text.size() < size; ++i) {
        const QString& w = words.at(i % words.size());
        text += w;
        line += int(w.size()) + 1;
        if (lineEvery > 0 && line >= lineEvery) {
            text += QLatin1Char('\n');
            line = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(size);
    return text;
}

std::vector<MessageEntity> conversation(const QString& huge)
{
    std::vector<MessageEntity> list;
    const Instant start = Instant::fromUtc(2024, 1, 1);
    for (int i = 0; i < 30; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("m%1").arg(i);
        m.conversationId = QStringLiteral("c");
        m.senderId = i % 3 ? QStringLiteral("ann") : QStringLiteral("me");
        m.content = i == 29 ? huge : QStringLiteral("See you tomorrow at ten, and bring the report please");
        m.sentAt = start.addSeconds(std::int64_t(i) * 600);
        list.push_back(std::move(m));
    }
    return list;
}

}  // namespace

// A chat list as the room shows it, with one conversation's context, in a window of its own.
struct ShownChat {
    ChatMessagesModel model;
    MessageBubbleDelegate delegate{model, nullptr};
    ChatListView view{model, delegate};

    ShownChat()
    {
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.otherUserName = QStringLiteral("Ann");
        model.setContext(context);
        ThemeController::attach(&view, ThemeMode::Light);
        view.resize(900, 700);
        view.show();
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    const bool quick = argc > 1 && qstrcmp(argv[1], "--quick") == 0;

    // The first paint of a process loads the fonts and fills the glyph and painting caches; it is
    // printed on its own so that the lines below measure what the long text costs.
    {
        ShownChat chat;
        ChatMessagesModel& model = chat.model;
        ChatListView& view = chat.view;
        QPixmap frame(view.size());
        Stopwatch timer;
        timer.restart();
        model.setMessages(conversation(QStringLiteral("Short and plain")));
        view.doItemsLayout();
        view.scrollToOffsetFromNewest(0);
        view.render(&frame);
        std::printf("first paint of the process (fonts and caches), a short conversation: %.1f ms [cpu %.1f]\n",
                    timer.ms(), timer.cpuMs());
    }

    double worstOpen = 0, worstFrame = 0, worstRow = 0;
    for (const qsizetype size : {qsizetype(1) << 10, qsizetype(10) << 10, qsizetype(100) << 10, qsizetype(1) << 20}) {
        if (quick && size > (qsizetype(10) << 10))
            break;
        for (const int lineEvery : {0, 60}) {
            const QString text = hugeText(size, lineEvery);
            const char* shape = lineEvery ? "many lines" : "one line";
            ShownChat chat;
            ChatMessagesModel& model = chat.model;
            ChatListView& view = chat.view;
            QPixmap frame(view.size());

            Stopwatch timer;
            timer.restart();
            model.setMessages(conversation(text));
            view.doItemsLayout();
            view.scrollToOffsetFromNewest(0);
            view.render(&frame);
            const double openMs = timer.ms(), openCpu = timer.cpuMs();

            timer.restart();
            for (int step = 0; step < 20; ++step) {
                view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 120);
                view.render(&frame);
            }
            const double scrollMs = timer.ms() / 20, scrollCpu = timer.cpuMs() / 20;

            // The conversation list's row with this text as its preview line.
            QWidget home;
            (new LocalizationScope(&home))->setLocale(QStringLiteral("en"));
            ThemeController::attach(&home, ThemeMode::Light);
            std::vector<ConversationEntity> conversations(1);
            conversations.front().id = QStringLiteral("c");
            conversations.front().type = ConversationEntity::kDirect;
            conversations.front().otherUserName = QStringLiteral("Ann");
            conversations.front().lastMessageContent = text;
            ConversationListModel tiles;
            ConversationListModel::Content content;
            content.conversations = &conversations;
            content.rows = {0};
            tiles.setContent(content);
            ConversationTileDelegate tileDelegate;
            QListView list(&home);
            list.setModel(&tiles);
            list.setItemDelegate(&tileDelegate);
            list.resize(700, 80);
            QPixmap row(list.size());
            timer.restart();
            list.render(&row);
            const double previewMs = timer.ms();

            std::printf("%7lld chars, %-10s: open and first paint %9.1f ms [cpu %9.1f], scroll frame %7.2f ms "
                        "[cpu %7.2f], conversation row %6.1f ms, bubble height %d\n",
                        static_cast<long long>(size), shape, openMs, openCpu, scrollMs, scrollCpu, previewMs,
                        view.visualRect(model.index(29, 0)).height());
            std::fflush(stdout);
            worstOpen = std::max(worstOpen, openMs);
            worstFrame = std::max(worstFrame, scrollMs);
            worstRow = std::max(worstRow, previewMs);
        }
    }
    const bool met = worstOpen < 100 && worstFrame < 16 && worstRow < 16;
    std::printf("worst: first paint %.1f ms (target 100), scroll frame %.2f ms (16), conversation row %.1f ms (16): "
                "%s\n",
                worstOpen, worstFrame, worstRow, met ? "met" : "MISSED");
    return 0;
}
