// A very long message in an open conversation: 1 KB to 1 MB of text, as one line of words and as
// many short lines, arriving at the bottom of a small conversation. Prints, per text, the time to
// take it in and paint the first frame, a scroll frame over it, and what the conversation list's
// row with it as the preview line costs to paint. Wall-clock times, UI-thread CPU in brackets.
//
// Targets, whatever the text's size: the first paint under 100 ms, a scroll frame and a
// conversation row under 16 ms (one frame at 60 Hz). The last line says whether they were met; as
// every benchmark, it never fails on a timing. The first paint of the process (fonts, glyph caches)
// is printed apart, before the long texts.
//
// Then a 10,000-message chat opened from the home as a user opens it: a click on its row in the
// conversation list (the home of 10 conversations and of 5,000), the room built as its route builds
// it (screen, header, list, composer), to the first paint of the message list. The first opening of
// the process and the median of later ones are printed, with where the time went: the room's
// making and the rest until the list paints. Target: under 50 ms.

#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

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

// The home's conversations: the big chat first, then direct chats with named people.
std::vector<ConversationEntity> home(int count, const QString& bigChat, const Instant& last)
{
    std::vector<ConversationEntity> list;
    for (int i = 0; i < count; ++i) {
        ConversationEntity c;
        c.id = i == 0 ? bigChat : QStringLiteral("c%1").arg(i);
        c.type = ConversationEntity::kDirect;
        c.otherUserId = i == 0 ? QStringLiteral("ann") : QStringLiteral("u%1").arg(i);
        c.participantIds = {QStringLiteral("me"), *c.otherUserId};
        c.otherUserName = i == 0 ? QStringLiteral("Ann") : QStringLiteral("Person %1").arg(i);
        c.lastMessageContent = QStringLiteral("See you tomorrow");
        c.lastMessageAt = last.addSeconds(-std::int64_t(i) * 60);
        list.push_back(std::move(c));
    }
    return list;
}

// Opens the chat a row names as the router does: the room, made as its route makes it, takes the
// list's place in the window. The time it took to make and the first paint of its list are kept.
class OpeningNavigator : public testing::RecordingNavigator {
public:
    OpeningNavigator(testing::MessengerRig& rig, Clock& clock, QStackedWidget& pages)
        : rig_(rig), clock_(clock), pages_(pages)
    {
    }
    void push(const QString& location, const QVariant& = {}, ResultHandler = {}) override
    {
        QElapsedTimer making;
        making.start();
        ChatRoomController::Services room{*rig_.bloc, rig_.source, clock_};
        ChatRoomArgs args;
        args.id = location.section(QLatin1Char('/'), -1);
        screen = new ChatRoomScreen(args, ChatRoomScreen::Services{room});
        ChatRoomParts::install(*screen, ChatRoomParts::Services{rig_.repo});
        pages_.addWidget(screen);
        pages_.setCurrentWidget(screen);
        screen->findChild<ChatListView*>()->viewport()->installEventFilter(this);
        opened = args.id;
        makingMs = making.nsecsElapsed() / 1e6;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted.isValid()) {
            painted.start();
            paintedCpuMs = threadCpuMs();
        }
        return false;
    }
    void closeRoom()
    {
        delete screen;
        screen = nullptr;
        painted.invalidate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ChatRoomScreen* screen = nullptr;
    QString opened;
    double makingMs = 0;
    QElapsedTimer painted;
    double paintedCpuMs = 0;  // the UI thread's CPU clock at the first paint

private:
    testing::MessengerRig& rig_;
    Clock& clock_;
    QStackedWidget& pages_;
};

struct OpenFigures {
    double first = 0, later = 0, laterMaking = 0, laterCpu = 0;
};

OpenFigures openFromTheHome(int conversations)
{
    constexpr int kMessages = 10000;
    constexpr int kOpenings = 7;
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    MessengerCacheService::init(boxes);
    Clock& clock = Clock::system();
    // Nobody answers at this address: the room shows what the store holds, as it does before the
    // server's page arrives.
    testing::MessengerRig rig(QStringLiteral("http://127.0.0.1:9"), clock, boxes);
    const QString big = QStringLiteral("c-big");
    const Instant start = Instant::fromUtc(2025, 6, 1);
    rig.cache.saveConversations(home(conversations, big, start.addSeconds(std::int64_t(kMessages) * 60)));
    rig.bloc->add(LoadConversations{});
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and https://zorva.test/plan")};
    for (int i = 0; i < kMessages; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
        m.conversationId = big;
        m.senderId = i % 3 ? QStringLiteral("ann") : QStringLiteral("me");
        m.content = texts.at(i % texts.size());
        m.sentAt = start.addSeconds(std::int64_t(i) * 60);
        rig.bloc->add(MessageReceived{m});
    }

    QWidget window;
    window.resize(1100, 760);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    auto* pages = new QStackedWidget(&window);
    pages->resize(window.size());
    ConversationsServices services;
    services.bloc = rig.bloc.get();
    services.clock = &clock;
    auto* homeView = new ConversationsView(services, pages);
    pages->addWidget(homeView);
    OpeningNavigator navigator(rig, clock, *pages);
    Navigator::attach(&window, &navigator);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("the home's window was never shown\n");

    std::vector<double> opens, making, cpu;
    for (int round = 0; round < kOpenings; ++round) {
        pages->setCurrentWidget(homeView);
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QListView* list = homeView->listView();
        const auto* rows = dynamic_cast<const ConversationListModel*>(list->model());
        const int row = rows ? rows->rowOfConversation(big) : -1;
        list->scrollTo(list->model()->index(std::max(row, 0), 0));
        const QPoint at = list->visualRect(list->model()->index(std::max(row, 0), 0)).center();

        Stopwatch timer;
        timer.restart();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        while (!navigator.painted.isValid() && timer.ms() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = timer.ms() - (navigator.painted.isValid() ? navigator.painted.nsecsElapsed() / 1e6 : 0);
        if (!navigator.screen || !navigator.painted.isValid() || navigator.opened != big) {
            std::printf("home of %d: the click opened no room (%s, %d rows, at %d,%d)\n", conversations,
                        qPrintable(navigator.opened), list->model()->rowCount(), at.x(), at.y());
            return {};
        }
        opens.push_back(ms);
        making.push_back(navigator.makingMs);
        cpu.push_back(navigator.paintedCpuMs - timer.cpuStart);
        navigator.closeRoom();
    }
    OpenFigures figures;
    figures.first = opens.front();
    opens.erase(opens.begin());
    making.erase(making.begin());
    cpu.erase(cpu.begin());
    figures.later = median(opens);
    figures.laterMaking = median(making);
    figures.laterCpu = median(cpu);
    return figures;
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
    QLoggingCategory::setFilterRules(QStringLiteral("zorva.*=false"));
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

    double worstClick = 0;
    for (const int conversations : {10, 5000}) {
        if (quick && conversations > 10)
            break;
        const OpenFigures f = openFromTheHome(conversations);
        std::printf("10,000-message chat from a home of %4d, click to the list's first paint: first %.1f ms, later "
                    "median %.1f ms [cpu %.1f] (making the room %.1f ms)\n",
                    conversations, f.first, f.later, f.laterCpu, f.laterMaking);
        std::fflush(stdout);
        worstClick = std::max(worstClick, f.later);
    }
    std::printf("click to first paint of a 10,000-message chat: %.1f ms (target 50): %s\n", worstClick,
                worstClick < 50 ? "met" : "MISSED");
    return 0;
}
