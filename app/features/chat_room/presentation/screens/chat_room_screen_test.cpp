/*
 * Runs the chat room screen end to end against a local DevServer: a test seeds conversations
 * there, opens a room in a host widget, and compares what the widget shows with what the messenger
 * bloc holds and what the server journaled. init() gives each test row a reset server, a new box
 * directory and a signed-in MessengerRig, and waits until the conversation list and the socket are
 * up. The openers then read the locale, the room clock and the wallpaper services from the
 * fixture, so a test sets those before it opens a room. Tests drive the room through real input
 * events or by adding events to the bloc, and poll with timeouts because answers come back over
 * HTTP and a socket. cleanup() takes the room down before the services it was built on.
 */
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/router/location.h"
#include "app/core/router/route_table.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/chat_room/message_image_gallery.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <atomic>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The store is a function-local static, so it is built on first use and shared by all tests of the
// run. What separates the tests is init(), which closes the boxes and points the store at a new
// directory.
BoxStore& testBoxes()
{
    static BoxStore boxes;
    return boxes;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows of the test
// named before the suffix, and init() and cleanup() run around every row, so two rows of one test
// do not share a rig or a host. The helpers sit in the plain private section so that they are not
// taken for tests.
class ChatRoomScreenTest : public QObject {
    Q_OBJECT
private:
    // Started once in initTestCase() and reset before each test, so tokens, ids and scripted
    // answers from an earlier test must not be reused.
    DevServer server_;
    DevServer::Tokens me_;
    // The answer of the room seed: conversation ids under their kind ("DIRECT", "GROUP",
    // "AI_ANALYST") and the id of the other person under "otherUserId".
    QJsonObject seeded_;
    std::unique_ptr<MessengerRig> rig_;
    // Owns the screen under test through Qt's parent link. Resetting it closes the room, and every
    // ChatRoomScreen pointer handed out before dangles from then on.
    std::unique_ptr<QWidget> host_;
    // Null means the room runs on the system clock. A test that wants to control time sets this
    // before opening, because openWith() picks the clock only once.
    std::unique_ptr<FakeClock> roomClock_;
    // Outlives the single tests. init() empties the pushed list, while a test that checks gone
    // clears that list itself.
    RecordingNavigator navigator_;
    std::unique_ptr<QTemporaryDir> dir_;

    // Must stay declared above wallpaperSecure_, whose initialiser takes it: members are built in
    // the order of declaration.
    InMemorySecureStorage wallpaperStore_;
    SecureStorageService wallpaperSecure_{wallpaperStore_};
    // Both stay null unless a wallpaper test fills them, and the screen then draws the plain
    // background. The service is built on the pictures object, so the pictures are made first and
    // released last.
    std::unique_ptr<ChatWallpaperPictures> wallpaperPictures_;
    std::unique_ptr<WallpaperService> wallpaper_;
    // Read by openWith() when it builds the localization scope. Changing it after a room is open
    // has no effect on that room.
    QString locale_ = QStringLiteral("en");

    ChatRoomScreen* open(const QString& conversationId, ThemeMode mode = ThemeMode::Light,
                         std::optional<QString> highlight = std::nullopt)
    {
        ChatRoomArgs args;
        args.id = conversationId;
        args.highlightMessageId = highlight;
        return openWith(std::move(args), mode);
    }

    // Builds the surroundings first and the screen last: theme and localization are attached to
    // the host before the screen is constructed, and the navigator before it is shown. The result
    // belongs to host_. Assigning host_ creates the new host before the old one is deleted, so a
    // test that needs the earlier room closed first resets host_ itself.
    ChatRoomScreen* openWith(ChatRoomArgs args, ThemeMode mode = ThemeMode::Light)
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(900, 760);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), mode);
        (new LocalizationScope(host_.get()))->setLocale(locale_);
        ChatRoomController::Services room{*rig_->bloc, rig_->source, roomClock_ ? *roomClock_ : Clock::system()};
        // Only the room services are given here; the remaining members keep their defaults.
        // images, analyst and openUrl are never set in this fixture, so rooms opened here have no
        // image cache, no analyst stream and no function for handing addresses to the system.
        ChatRoomScreen::Services services{room};
        services.wallpaper = wallpaper_.get();
        services.wallpaperPictures = wallpaperPictures_.get();
        services.invites = rig_->invites.get();
        auto* screen = new ChatRoomScreen(args, services);
        Navigator::attach(host_.get(), &navigator_);
        // Adding the screen to the layout makes the host its parent, which is what ties its
        // lifetime to host_.
        host_->layout()->addWidget(screen);
        host_->show();
        return screen;
    }

    // Does nothing unless ZORVA_SHOTS_DIR is set, so ordinary runs neither wait nor write files.
    // No test may rely on the short wait in here to settle the room.
    void shoot(QWidget* widget, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Counts the journaled requests whose path is exactly the given one; the query only has to
    // contain the given text. The newest page is asked for without a cursor, so passing "cursor="
    // counts the requests for older pages alone.
    int journalCount(const QString& path, const QString& query = {})
    {
        int n = 0;
        for (const auto& e : server_.journal(path)) {
            const QJsonObject o = e.toObject();
            if (o.value("path").toString() == path && (query.isEmpty() || o.value("query").toString().contains(query)))
                ++n;
        }
        return n;
    }

private slots:
    // If the server does not start, the check fails here and Qt Test skips the test functions,
    // with the server's error text as the reason.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // The boxes are closed before dir_ is replaced, because the assignment deletes the
        // previous temporary directory along with its files.
        testBoxes().closeAll();
        dir_ = std::make_unique<QTemporaryDir>();
        testBoxes().setDirectory(dir_->path());
        MessengerCacheService::init(testBoxes());
        // The reset comes before the demo sign-in and the seed, so both the tokens and the seeded
        // ids belong to the state the test will run on.
        server_.reset();
        me_ = server_.demo();
        seeded_ = server_.request("POST", "/__test__/chat-room/seed", {{"userId", me_.userId}}).json();
        QVERIFY(seeded_.contains("DIRECT"));
        // The pages of a conversation alone fill its list here, so paging back is what the tests see.
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), Clock::system(), testBoxes(),
                                              MessengerRig::TokenHome::Memory, MessengerRig::CatchUp::Off);
        rig_->signIn(me_.accessToken, me_.refreshToken);
        rig_->bloc->add(ConnectMessenger{me_.userId});
        rig_->bloc->add(LoadConversations{});
        // Tests start with the list known and the socket up. The count of five is also the base
        // for tests that seed one more conversation and then wait for six.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig_->bloc->conversations().size() >= 5 && rig_->source.isSocketConnected(); }, 10000));
        navigator_.pushed.clear();
    }

    // The order is that of dependence: the screen goes first, since it was built on the clock, the
    // bloc and the wallpaper services, and the wallpaper service goes before the pictures it was
    // given. Qt Test calls this after a failed test too, so the next one starts from the default
    // locale in any case.
    void cleanup()
    {
        host_.reset();
        roomClock_.reset();
        rig_.reset();
        wallpaper_.reset();
        wallpaperPictures_.reset();
        locale_ = QStringLiteral("en");
    }

    void opensOnTheNewestPageAndPagesOlderOnce()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        // Fifty messages are one page. The seeded direct chat has three such pages, 150 messages,
        // of which opening the room loads only the newest.
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        QTest::qWait(100);
        QCOMPARE(screen->listView().offsetFromNewest(), 0);
        QCOMPARE(screen->bottomLine(), ChatRoomScreen::BottomLine::InputBar);
        shoot(host_.get(), QStringLiteral("chat_direct_light"));
        // Once the room settles, every row is exactly as tall as the bubble layout it paints.
        auto exact = [&] {
            for (int row = 0; row < screen->model().rowCount(); ++row) {
                const auto option = screen->listView().optionForRow(row);
                if (option.rect.height() != screen->delegate().layoutFor(option, row).height)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(exact(), 5000);
        // Scroll to the top: one older page, and the view keeps its place.
        ChatListView& list = screen->listView();
        // The row is remembered by message id, because its row number changes when fifty older
        // messages are inserted above it.
        const QString topId = screen->model().messageAt(0).id;
        // Two positions at the top are set one after the other, before the event loop gets to run
        // again. The journal check below demands that they lead to one request for an older page,
        // not two.
        list.verticalScrollBar()->setValue(0);
        list.verticalScrollBar()->setValue(1);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 100; }, 10000));
        QCOMPARE(journalCount(QStringLiteral("/messenger/conversations/") + seeded_.value("DIRECT").toString()
                                  + QStringLiteral("/messages"),
                              QStringLiteral("cursor=")),
                 1);
        QTest::qWait(100);
        // The former first row must still be on screen after the insertion. Up to 60 pixels above
        // the viewport's edge is accepted, so the check holds the place roughly and does not
        // demand the exact pixel.
        const QRect oldTop = list.visualRect(screen->model().index(screen->model().rowOfId(topId)));
        QVERIFY2(oldTop.top() > -60 && oldTop.top() < list.viewport()->height(),
                 qPrintable(QString("the old top stays in view: %1").arg(oldTop.top())));
    }

    // Turning the wheel up and up again, as a user who wants the start of the chat does, brings
    // every older page one after the other, each asked for once, and then nothing more.
    void wheelUpLoadsEveryOlderPage()
    {
        const QString chat = seeded_.value("DIRECT").toString();
        ChatRoomScreen* screen = open(chat);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        ChatListView& list = screen->listView();
        auto wheelUp = [&] {
            const QPointF at = list.viewport()->rect().center();
            // An angle delta of 120 is one notch of an ordinary wheel, and a positive value turns
            // it away from the user, which scrolls up. The pixel delta stays empty, as with a
            // plain mouse.
            QWheelEvent wheel(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list.viewport(), &wheel);
        };
        // qWaitFor calls the condition again and again, so every poll turns the wheel one more
        // notch. It ends at exactly 150 messages: the first page of 50 plus two older ones, which
        // is why two cursor requests are expected below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                wheelUp();
                return screen->model().messageCount() == 150;
            },
            15000));
        const QString pages = QStringLiteral("/messenger/conversations/%1/messages").arg(chat);
        QCOMPARE(journalCount(pages, QStringLiteral("cursor=")), 2);
        // At the start: the wheel asks for nothing more.
        for (int i = 0; i < 30; ++i) {
            wheelUp();
            QTest::qWait(50);
        }
        QCOMPARE(journalCount(pages, QStringLiteral("cursor=")), 2);
        QCOMPARE(screen->model().messageCount(), 150);
    }

    // Opens three kinds of conversation in turn and waits for a full first page in each. host_ is
    // reset in between, so one room is closed before the next is built. The looks themselves are
    // only captured by shoot(), not compared.
    void darkThemeAndOtherKinds()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString(), ThemeMode::Dark);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_direct_dark"));
        host_.reset();
        screen = open(seeded_.value("AI_ANALYST").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_analyst_light"));
        host_.reset();
        screen = open(seeded_.value("GROUP").toString(), ThemeMode::Dark);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        shoot(host_.get(), QStringLiteral("chat_group_dark"));
    }

    // Pictures and patterns show behind the messages in both themes; an unknown id shows the
    // plain background. Russian texts for the day labels and footers.
    void wallpapersThemesAndLanguages_data()
    {
        QTest::addColumn<QString>("wallpaper");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        // The expected result: true when the list's margin must have exactly the theme's
        // background colour, false when something must be drawn over it.
        QTest::addColumn<bool>("plain");
        QTest::newRow("picture light en") << "bg_2" << false << "en" << false;
        QTest::newRow("picture dark ru") << "bg_5" << true << "ru" << false;
        QTest::newRow("pattern dark en") << "pat_ocean" << true << "en" << false;
        QTest::newRow("pattern light ru") << "pat_ocean" << false << "ru" << false;
        QTest::newRow("unknown id") << "../../etc/passwd" << false << "en" << true;
    }
    void wallpapersThemesAndLanguages()
    {
        QFETCH(QString, wallpaper);
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        QFETCH(bool, plain);
        wallpaperPictures_ = std::make_unique<ChatWallpaperPictures>();
        wallpaper_ = std::make_unique<WallpaperService>(wallpaperSecure_, *wallpaperPictures_, Clock::system());
        QCoro::waitFor(wallpaper_->set(wallpaper));
        // Pictures are loaded before the room opens, so that the capture below does not depend on
        // when a decode ends. Pattern ids and the unknown id are not among pictureIds() and skip
        // this step.
        if (WallpaperService::pictureIds().contains(wallpaper))
            QVERIFY(QCoro::waitFor(wallpaperPictures_->load(wallpaper)));
        locale_ = locale;
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString(), dark ? ThemeMode::Dark : ThemeMode::Light);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        QTest::qWait(100);
        const QImage shot = screen->grab().toImage();
        // A point of the list area no bubble reaches: the left margin, half way down.
        const QPoint margin(3, screen->listView().mapTo(screen, QPoint(0, screen->listView().height() / 2)).y());
        const QColor background = AppColors::of(screen).background;
        // Compares two truths, so one line serves both expectations. For "pat_ocean" the pixel
        // must differ from the background, which gives false against plain = false; for the
        // unknown id it must be equal, true against true.
        QCOMPARE(shot.pixelColor(margin) == background, plain);
        shoot(host_.get(),
              QStringLiteral("chat_wallpaper_") + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
    }

    // A room opened before its picture is decoded shows the plain background, leaves the decode to
    // a worker thread, and paints the picture as soon as it arrives.
    void paintsThePictureOnceItIsDecoded()
    {
        // Shared by the test and the decode function through a shared_ptr, since the function runs
        // on another thread and may still use it when the test body has returned. The semaphore
        // starts at zero, so a decode blocks until the test releases it, and the two values
        // written by the worker are atomic.
        struct Gate {
            QSemaphore mayEnd;
            std::atomic<int> decodes{0};
            std::atomic<bool> onUiThread{false};
        };
        auto gate = std::make_shared<Gate>();
        QThread* uiThread = QThread::currentThread();
        // A failed check returns from the test early. Without this release the worker would then
        // wait on the semaphore for good. On the normal path it adds one more permit, which nobody
        // takes.
        const auto releaseOnExit = qScopeGuard([gate] { gate->mayEnd.release(); });
        wallpaperPictures_ = std::make_unique<ChatWallpaperPictures>([gate, uiThread](const QString& path) {
            ++gate->decodes;
            if (QThread::currentThread() == uiThread)
                gate->onUiThread = true;
            gate->mayEnd.acquire();
            return QImage(path);
        });
        wallpaper_ = std::make_unique<WallpaperService>(wallpaperSecure_, *wallpaperPictures_, Clock::system());
        QCoro::waitFor(wallpaper_->set(QStringLiteral("bg_2")));

        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // The room has asked for the picture and the decode is now held at the semaphore, so what
        // is captured next is the room without its picture.
        QTRY_COMPARE(gate->decodes.load(), 1);
        QVERIFY(!gate->onUiThread);
        const QPoint margin(3, screen->listView().mapTo(screen, QPoint(0, screen->listView().height() / 2)).y());
        const QColor background = AppColors::of(screen).background;
        // The largest difference in any one colour channel. Against a background of (240, 240,
        // 240), a pixel of (250, 238, 240) is 10 away. Up to 1 counts as the plain background and
        // more than 8 as the picture; values in between fail either check.
        auto distance = [&](const QColor& c) {
            return std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                             std::abs(c.blue() - background.blue())});
        };
        QVERIFY(distance(screen->grab().toImage().pixelColor(margin)) <= 1);

        // Wait for the room to stop painting, so a later paint can only come from the picture.
        struct PaintCounter : QObject {
            // Counts the screen's own paint events and returns false, so they still reach the
            // screen. It needs no Q_OBJECT, because it only overrides a virtual function and has
            // no signals or slots.
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        screen->installEventFilter(&counter);
        // Starting at -1 makes the first round run even when nothing has been painted. Each round
        // notes the count and waits 150 ms; the loop ends when the count stood still for one
        // round, or after twenty. With counts 0, 2, 2 it notes 0, then 2, and stops.
        int settled = -1;
        for (int i = 0; i < 20 && settled != counter.paints; ++i) {
            settled = counter.paints;
            QTest::qWait(150);
        }
        // The spy is created before the decode is let go, so the signal cannot be emitted before
        // anyone listens.
        QSignalSpy ready(wallpaperPictures_.get(), &ChatWallpaperPictures::pictureReady);
        gate->mayEnd.release();
        QVERIFY(ready.wait());
        QTRY_VERIFY(counter.paints > settled);
        screen->removeEventFilter(&counter);
        QVERIFY(distance(screen->grab().toImage().pixelColor(margin)) > 8);
        // Still one decode after all the paints before and after the picture arrived: painting
        // while it is pending must not start another.
        QCOMPARE(gate->decodes.load(), 1);
    }

    // The contact flags are changed on the server before the room opens, because the room learns
    // of them from its contact check. The journal shows that the check was made once for the other
    // person, and its answer moves the bottom line from the default InputBar to Blocked.
    void contactCheckDecidesTheBottomLine()
    {
        const QString other = seeded_.value("otherUserId").toString();
        server_.request("POST", "/__test__/chat-room/contact-flags",
                        {{"userId", me_.userId}, {"otherUserId", other}, {"iBlockedThem", true}});
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->bottomLine() == ChatRoomScreen::BottomLine::Blocked; }, 10000));
        QCOMPARE(journalCount(QStringLiteral("/messenger/contacts/check/") + other), 1);
        shoot(host_.get(), QStringLiteral("chat_blocked_light"));
    }

    // A link to a conversation the server does not know, or one of other people, opens no chat: no
    // title, no list, no composer, but what happened and the way back to the chats.
    void anUnknownOrForeignConversationShowsNotFound_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        QTest::newRow("unknown light en") << false << false << "en";
        QTest::newRow("foreign dark en") << true << true << "en";
        QTest::newRow("unknown dark ru") << false << true << "ru";
        QTest::newRow("foreign light ru") << true << false << "ru";
        QTest::newRow("foreign light ar") << true << false << "ar";
        QTest::newRow("unknown dark ar") << false << true << "ar";
    }
    void anUnknownOrForeignConversationShowsNotFound()
    {
        QFETCH(bool, foreign);
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        QString id = QStringLiteral("no-such-conversation");
        // The foreign case needs a conversation that exists but is not ours: a group whose only
        // member is the other user. The unknown case keeps an id the server never gave out. Both
        // must end in the same view.
        if (foreign) {
            const QJsonObject group{{"type", "GROUP"},
                                    {"name", "Not yours"},
                                    {"members", QJsonObject{{seeded_.value("otherUserId").toString(), "OWNER"}}}};
            id = server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{group}}})
                     .json()
                     .value("conversations")[0]
                     .toString();
        }
        locale_ = locale;
        ChatRoomScreen* screen = open(id, dark ? ThemeMode::Dark : ThemeMode::Light);
        // The header and the composer are installed before the event loop can deliver the server's
        // answer, so the checks below cover widgets the screen already holds and must hide.
        auto* header = new QLabel(QStringLiteral("Dialog"));
        screen->setHeader(header);
        auto* composer = new QLineEdit;
        screen->setInputBar(composer);
        QVERIFY(QTest::qWaitFor([&] { return screen->showsNotFound(); }, 10000));
        // The refusal is told by the screen alone; it must not also be left in the bloc's state as
        // a general error.
        QVERIFY(!rig_->bloc->state().error);
        // The refused join of the room says nothing more.
        QTest::qWait(150);
        QVERIFY(!TransientBar::current(screen));

        const AppLocalizations* t = AppLocalizations::of(screen);
        QVERIFY(t);
        auto* view = screen->findChild<EmptyStateView*>("notFoundView");
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->titleBlock()->text(), t->chatNotFoundTitle());
        QCOMPARE(view->subtitleBlock()->text(), t->chatNotFoundBody());
        QVERIFY(!header->isVisible());
        QVERIFY(!composer->isVisible());
        QVERIFY(!screen->findChild<QWidget*>("bottomLine")->isVisible());
        QVERIFY(!screen->listView().isVisible());
        // A header given after the answer stays hidden as well.
        auto* late = new QLabel(QStringLiteral("Dialog"));
        screen->setHeader(late);
        QVERIFY(!late->isVisible());
        shoot(host_.get(),
              QStringLiteral("chat_not_found_") + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));

        auto* back = screen->findChild<QPushButton*>("backToChats");
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->text(), t->chatNotFoundBack());
        // Cleared right before the click, so the comparison below accepts exactly one navigation,
        // the one made by the button.
        navigator_.gone.clear();
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(navigator_.gone, QStringList{QStringLiteral("/dashboard/messenger")});
    }

    // A message the server refuses in an open room (the user was removed meanwhile) is marked
    // failed in that room; no bar pops up, here or anywhere.
    void aRefusedMessageIsMarkedFailedInItsRoom_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light en") << false << "en";
        QTest::newRow("dark ru") << true << "ru";
    }
    void aRefusedMessageIsMarkedFailedInItsRoom()
    {
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        const QString other = seeded_.value("otherUserId").toString();
        // We start as an ordinary member, so the room opens normally; the other user is the owner,
        // whose rights the removal below needs.
        const QJsonObject group{
            {"type", "GROUP"}, {"name", "Team"}, {"members", QJsonObject{{other, "OWNER"}, {me_.userId, "MEMBER"}}}};
        const QString g = server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{group}}})
                              .json()
                              .value("conversations")[0]
                              .toString();
        // Seeding changes only the server. The list has to be loaded again before the bloc knows
        // the new group, which is the sixth conversation.
        rig_->bloc->add(LoadConversations{});
        QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->conversations().size() >= 6; }, 10000));
        locale_ = locale;
        ChatRoomScreen* screen = open(g, dark ? ThemeMode::Dark : ThemeMode::Light);
        // The new group has no messages, so a message count could not tell that its first page has
        // arrived. The entry in nextCursors for this conversation does.
        QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->state().nextCursors.count(g) > 0; }, 10000));
        // The removal is made with the owner's token directly on the server while our room stays
        // open, so the next message is sent from a room that looked usable.
        const DevServer::Tokens owner = server_.mintTokens(other);
        QCOMPARE(server_
                     .request("DELETE", "/messenger/conversations/" + g + "/members/" + me_.userId, {},
                              {{"Authorization", "Bearer " + owner.accessToken.toUtf8()}})
                     .status,
                 200);
        rig_->bloc->add(SendMessage{g, "Is anyone here?"});
        QVERIFY(QTest::qWaitFor([&] { return !rig_->bloc->state().failedMessageIds.empty(); }, 10000));
        // The refused message stays in the list as its only row. The bloc's set of failed ids must
        // contain it, and the delegate must have been handed the same set, since that is what it
        // draws from.
        QCOMPARE(screen->model().messageCount(), 1);
        QVERIFY(rig_->bloc->state().failedMessageIds.count(screen->model().messageAt(0).id));
        QCOMPARE(screen->delegate().environment().failedMessageIds, rig_->bloc->state().failedMessageIds);
        QTest::qWait(150);
        QVERIFY(!TransientBar::current(screen));
        QVERIFY(!screen->showsNotFound());
        shoot(host_.get(),
              QStringLiteral("chat_message_failed_") + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
    }

    // A member writes into a group where only admins post: the bar stays (the server decides), the
    // server refuses, the message is marked failed and the room says why in the reader's language.
    void adminOnlyPostingRefusalIsSaidInTheReadersLanguage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light en") << false << "en";
        QTest::newRow("dark ru") << true << "ru";
        QTest::newRow("light ar") << false << "ar";
    }
    void adminOnlyPostingRefusalIsSaidInTheReadersLanguage()
    {
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        const QString other = seeded_.value("otherUserId").toString();
        const QJsonObject group{{"type", "GROUP"},
                                {"name", "News"},
                                {"slowMode", true},
                                {"members", QJsonObject{{other, "OWNER"}, {me_.userId, "MEMBER"}}}};
        const QString g = server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{group}}})
                              .json()
                              .value("conversations")[0]
                              .toString();
        rig_->bloc->add(LoadConversations{});
        QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->conversations().size() >= 6; }, 10000));
        locale_ = locale;
        ChatRoomScreen* screen = open(g, dark ? ThemeMode::Dark : ThemeMode::Light);
        QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->state().nextCursors.count(g) > 0; }, 10000));
        // The screen does not take the composer away beforehand, even though this member's
        // messages will be refused.
        QCOMPARE(screen->bottomLine(), ChatRoomScreen::BottomLine::InputBar);
        rig_->bloc->add(SendMessage{g, "Can I post?"});
        QVERIFY(QTest::qWaitFor([&] { return !rig_->bloc->state().failedMessageIds.empty(); }, 10000));
        QVERIFY(rig_->bloc->state().failedMessageIds.count(screen->model().messageAt(0).id));
        const AppLocalizations* t = AppLocalizations::of(screen);
        // The bar may come up later than the failed mark, so it is waited for. Its text must be
        // the translated one, and the check after it makes sure the refusal is not also kept as a
        // socket error in the state.
        QTRY_VERIFY(TransientBar::current(screen));
        QCOMPARE(TransientBar::current(screen)->text(), t->messengerAdminOnlyRefused());
        QVERIFY(!rig_->bloc->state().socketError);
        shoot(host_.get(),
              QStringLiteral("chat_admin_only_") + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
    }

    // A known conversation never shows the not-found state, even when its messages fail to load.
    void aConversationThatFailsToLoadIsNotCalledMissing()
    {
        const QString id = seeded_.value("DIRECT").toString();
        // Scripts one 500 answer for the GET of the messages, and does so before the room opens,
        // so that the first page is the request that meets it.
        server_.scriptAnswer("/messenger/conversations/" + id + "/messages", 500, QJsonObject{{"message", "down"}}, 1,
                             "GET");
        ChatRoomScreen* screen = open(id);
        QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->state().error.has_value(); }, 10000));
        QVERIFY(!screen->showsNotFound());
        QVERIFY(screen->findChild<QWidget*>("bottomLine")->isVisible());
    }

    void incomingMessagesAreReportedReadOnceAfterQuiet()
    {
        // The quiet window runs on a clock of its own: on a loaded machine the three messages may
        // arrive further apart than the real window, which is not what this row is about.
        roomClock_ = std::make_unique<FakeClock>();
        FakeClock& clock = *roomClock_;
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // Opening the room may itself lead to a read report. Moving the clock past the quiet time
        // and then clearing the journal gets that one out of the way, so later counts concern the
        // three new messages only.
        clock.advance(2 * ChatRoomController::kMarkReadQuiet);
        QTest::qWait(300);
        server_.clearJournal();
        const QString conv = seeded_.value("DIRECT").toString();
        const QString other = seeded_.value("otherUserId").toString();
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << server_
                       .request("POST", "/__test__/messenger/seed",
                                {{"messages",
                                  QJsonArray{QJsonObject{{"conversationId", conv},
                                                         {"senderId", other},
                                                         {"content", QString("live %1").arg(i)}}}}})
                       .json()
                       .value("messages")[0]
                       .toString();
        // Seeded messages do not travel on the socket: hand them over as the server would.
        for (int i = 0; i < 3; ++i) {
            MessageEntity m;
            m.id = ids[i];
            m.conversationId = conv;
            m.senderId = other;
            m.content = QString("live %1").arg(i);
            // One millisecond apart, so the three have a definite order and the last id belongs to
            // the newest message.
            m.sentAt = Instant::fromDateTime(QDateTime::currentDateTimeUtc()).addMilliseconds(i);
            rig_->bloc->add(MessageReceived{m});
        }
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 53; }, 5000));
        QTest::qWait(300);
        // Stops one millisecond short of the quiet time. No report may exist yet; the single
        // millisecond added further down completes the window and must bring it. The pair of steps
        // pins the length of the wait exactly.
        clock.advance(ChatRoomController::kMarkReadQuiet - std::chrono::milliseconds(1));
        int reports = 0;
        QString upTo;
        // Scans the whole socket journal again on each call and starts from zero, because qWaitFor
        // calls it repeatedly and a running total would count the same report twice. Only
        // mark_read events that name a last message count, and upTo keeps the id of the latest one
        // seen.
        const auto countReports = [&] {
            reports = 0;
            for (const auto& e : server_.journal({}, QStringLiteral("socket"))) {
                const QJsonObject o = e.toObject();
                if (o.value("event").toString() == QLatin1String("mark_read")
                    && o.value("data").toObject().contains("upToMessageId")) {
                    ++reports;
                    upTo = o.value("data").toObject().value("upToMessageId").toString();
                }
            }
            return reports;
        };
        // The report travels over a real socket: wait for it, then for twice the quiet time, in
        // which no second one may come.
        QTest::qWait(300);
        QCOMPARE(countReports(), 0);
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(QTest::qWaitFor([&] { return countReports() >= 1; }, 10000));
        clock.advance(2 * ChatRoomController::kMarkReadQuiet);
        QTest::qWait(300);
        countReports();
        // One report for three messages, naming the newest of them: the arrivals were gathered in
        // one quiet window instead of being reported one by one.
        QCOMPARE(reports, 1);
        QCOMPARE(upTo, ids.last());
    }

    // A deep link to a message: found and marked a few pages back, given up after five pages.
    void highlightPagesBackAtMostFive_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("targetPage");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("olderPages");
        // The room was open before, so its newest page is in memory and does not grow the list.
        QTest::addColumn<bool>("seenBefore");
        // Page 1 is the newest and comes without a cursor, so a target on page 3 takes two older
        // loads. A target on page 7 would take six; the room stops after five, at page 6, and the
        // message stays unfound.
        QTest::newRow("page 3 of 3") << 3 << 3 << true << 2 << false;
        QTest::newRow("page 7 of 8") << 8 << 7 << false << 5 << false;
        QTest::newRow("page 3 of 3, seen before") << 3 << 3 << true << 2 << true;
    }
    void highlightPagesBackAtMostFive()
    {
        QFETCH(int, pages);
        QFETCH(int, targetPage);
        QFETCH(bool, found);
        QFETCH(int, olderPages);
        QFETCH(bool, seenBefore);
        // Seeds a direct chat with the wanted number of pages and waits until the bloc lists it,
        // since the shared seed has a fixed length.
        const QString conv =
            server_.request("POST", "/__test__/chat-room/seed", {{"userId", me_.userId}, {"pages", pages}})
                .json()
                .value("DIRECT")
                .toString();
        rig_->bloc->add(LoadConversations{});
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& all = rig_->bloc->conversations();
                return std::any_of(all.begin(), all.end(), [&](const auto& c) { return c.id == conv; });
            },
            10000));
        // The target: the newest message of the page, walking pages the way the client does.
        const QByteArray auth = "Bearer " + me_.accessToken.toUtf8();
        QString cursor;
        QString target;
        // Each answer's nextCursor leads to the next older page, and target is overwritten on
        // every turn, so after the loop it holds the first message of the last page visited. For
        // targetPage 3 that is one request without a cursor and two with one.
        for (int page = 1; page <= targetPage; ++page) {
            const QString path = QStringLiteral("/messenger/conversations/%1/messages%2")
                                     .arg(conv, cursor.isEmpty() ? QString() : QStringLiteral("?cursor=") + cursor);
            const QJsonObject answer = server_.request("GET", path, {}, {{"Authorization", auth}}).json();
            target = answer.value("messages").toArray().first().toObject().value("id").toString();
            cursor = answer.value("nextCursor").toString();
        }
        QVERIFY(!target.isEmpty());
        if (seenBefore) {
            ChatRoomScreen* first = open(conv);
            QVERIFY(QTest::qWaitFor([&] { return first->model().messageCount() == 50; }, 10000));
            host_.reset();
        }
        // The walk above sent cursor requests of its own, and so may the earlier visit. They must
        // be gone from the journal before the room's paging is counted.
        server_.clearJournal();
        ChatRoomScreen* screen = open(conv, ThemeMode::Light, target);
        QVERIFY(QTest::qWaitFor([&] { return screen->controller().deepLinkHandled(); }, 30000));
        // The controller's own count and the server's journal must agree, which shows that no page
        // was asked for twice.
        QCOMPARE(screen->controller().deepLinkPageLoads(), olderPages);
        QCOMPARE(journalCount(QStringLiteral("/messenger/conversations/") + conv + QStringLiteral("/messages"),
                              QStringLiteral("cursor=")),
                 olderPages);
        // When the search is given up, the target has no row and must not be left as the current
        // match either; both comparisons then expect false.
        QCOMPARE(screen->model().rowOfId(target) >= 0, found);
        QCOMPARE(screen->model().context().currentMatchId == std::optional<QString>(target), found);
        if (found) {
            // The marked message is brought into view.
            QTRY_VERIFY_WITH_TIMEOUT(screen->listView().visibleFraction(screen->model().rowOfId(target)) > 0.5, 5000);
            shoot(host_.get(), QStringLiteral("chat_highlight_light"));
        }
    }

    // A message-search hit of the home opens its chat with the hit's id in the route's extra: the
    // room pages back to that message, far older than the first page, brings it into view and marks it.
    void aSearchHitOpensAtItsMessage()
    {
        const QString conv = seeded_.value("DIRECT").toString();
        rig_->bloc->add(LoadConversations{});
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& all = rig_->bloc->conversations();
                return std::any_of(all.begin(), all.end(), [&](const auto& c) { return c.id == conv; });
            },
            10000));
        const QByteArray auth = "Bearer " + me_.accessToken.toUtf8();
        // The text search can return other messages as well, from other chats or with longer texts
        // such as "Message 120". The loop therefore accepts only a hit with this conversation's id
        // and exactly this text.
        const QJsonArray hits =
            QJsonDocument::fromJson(
                server_.request("GET", "/messenger/messages/search?q=Message%2012", {}, {{"Authorization", auth}}).body)
                .array();
        QString target;
        for (const QJsonValue& hit : hits)
            if (hit["conversationId"].toString() == conv && hit["content"].toString() == "Message 12")
                target = hit["id"].toString();
        QVERIFY(!target.isEmpty());

        // Goes through ChatRoomArgs::fromRoute() instead of filling the arguments by hand, so the
        // key under which the route's extra carries the message id is tested too.
        RouteState route;
        route.pathParameters.insert(QStringLiteral("id"), conv);
        route.extra = QVariantMap{{QStringLiteral("highlightMessageId"), target}};
        ChatRoomScreen* screen = openWith(ChatRoomArgs::fromRoute(route));
        QVERIFY(QTest::qWaitFor([&] { return screen->controller().deepLinkHandled(); }, 30000));
        QCOMPARE(screen->model().context().currentMatchId, std::optional<QString>(target));
        QTRY_VERIFY_WITH_TIMEOUT(screen->listView().visibleFraction(screen->model().rowOfId(target)) > 0.5, 5000);
    }

    // A picture opens the conversation's pictures over the room at the tapped one; a video goes to
    // the system's player.
    void tappingMediaOpensIt()
    {
        ChatRoomScreen* screen = open(seeded_.value("DIRECT").toString());
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        ChatListView& list = screen->listView();
        // Searches from the newest message upwards and returns -1 when the conversation has no
        // message of that kind.
        auto rowOf = [&](conventions::BubbleKind kind) {
            for (int row = screen->model().messageCount() - 1; row >= 0; --row)
                if (screen->model().itemAt(row).kind == kind)
                    return row;
            return -1;
        };
        // Scrolls the row into view and lets the view settle before asking for its rectangle,
        // because that rectangle depends on the scroll position. The bubble layout is relative to
        // its row, so the row's corner is added: a content centre of (120, 40) in a row at (0,
        // 300) is clicked at (120, 340).
        auto tap = [&](int row) {
            list.scrollToRow(row, 0);
            QTest::qWait(50);
            const auto option = list.optionForRow(row);
            const auto layout = screen->delegate().layoutFor(option, row);
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, layout.content.center() + option.rect.topLeft());
        };
        const int imageRow = rowOf(conventions::BubbleKind::Image);
        QVERIFY(imageRow >= 0);
        const QString imageId = screen->model().messageAt(imageRow).id;
        tap(imageRow);
        // The gallery is looked up as a child of the screen, and its geometry must equal the
        // screen's rect, so it covers the header and the bottom line as well as the list.
        auto* gallery = screen->findChild<MessageImageGallery*>();
        QVERIFY(gallery);
        QCOMPARE(gallery->geometry(), screen->rect());
        // Tags and addresses are parallel lists. The same index must give the tapped message's tag
        // and its file address, which shows that the gallery opened at the right picture.
        QCOMPARE(gallery->heroTags().at(gallery->currentIndex()), QStringLiteral("img_") + imageId);
        QCOMPARE(gallery->urls().at(gallery->currentIndex()), *screen->model().messageAt(imageRow).fileUrl);
        shoot(host_.get(), QStringLiteral("chat_gallery"));
        QSignalSpy closed(gallery, &MessageImageGallery::closed);
        // Closes the gallery before the video is tapped, as it covers the room.
        QTest::keyClick(gallery, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);

        const int videoRow = rowOf(conventions::BubbleKind::Video);
        if (videoRow < 0)
            QSKIP("the seed has no video with a thumbnail");
        navigator_.pushed.clear();
        QSignalSpy video(screen, &ChatRoomScreen::videoRequested);
        tap(videoRow);
        QCOMPARE(video.count(), 1);
        QCOMPARE(video.first().at(0).toString(), *screen->model().messageAt(videoRow).fileUrl);
    }

    // A forwarded message names its author as the chat list does (the name of their direct chat,
    // the user's alias once set), whichever way the list learns of the change while the room is
    // open, and a message that moves their chat keeps the name.
    void forwardedLineNamesTheAuthorByTheirChat_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("list reloaded in place") << "reload";
        QTest::newRow("list reloaded in a new order") << "reorder";
        QTest::newRow("their chat moved to the top") << "moved";
    }
    void forwardedLineNamesTheAuthorByTheirChat()
    {
        QFETCH(QString, how);
        const QString other = seeded_.value("otherUserId").toString();
        const QString direct = seeded_.value("DIRECT").toString();
        const QString group = seeded_.value("GROUP").toString();
        const QString alias = QStringLiteral("Annie");
        // Reads the name from the bloc's list on each call, so it can be polled while a reload is
        // under way. A missing name and a missing conversation both give an empty string.
        auto nameOfDirect = [&] {
            for (const ConversationEntity& c : rig_->bloc->conversations())
                if (c.id == direct)
                    return c.otherUserName.value_or(QString());
            return QString();
        };
        // Changes the alias on the server only. The open room can learn of it no earlier than the
        // next load of the list.
        auto setAlias = [&] {
            const auto reply = server_.request("PUT", "/messenger/contacts/aliases/" + other, {{"customName", alias}},
                                               {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}});
            QCOMPARE(reply.status, 200);
        };
        auto reload = [&] {
            rig_->bloc->add(LoadConversations{});
            QVERIFY(QTest::qWaitFor([&] { return nameOfDirect() == alias; }, 10000));
        };
        // In this row the alias is already in place when the room opens; what is tested is that
        // moving the chat does not lose it.
        if (how == QLatin1String("moved")) {
            setAlias();
            reload();
        }
        ChatRoomScreen* screen = open(group);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() > 0; }, 10000));
        MessageEntity forwarded;
        forwarded.id = QStringLiteral("forwarded-1");
        forwarded.conversationId = group;
        forwarded.senderId = me_.userId;
        forwarded.content = QStringLiteral("Passed on");
        forwarded.forwardedFromId = other;
        // Differs from both the chat's name and the alias, so a line that fell back to the name
        // carried by the message would fail either comparison.
        forwarded.forwardedFromName = QStringLiteral("Name in the message");
        forwarded.sentAt = Clock::system().now();
        rig_->bloc->add(MessageReceived{forwarded});
        const AppLocalizations* t = AppLocalizations::of(screen);
        QVERIFY(t);
        // Finds the row by id on each call and lays the bubble out afresh, so the text comes from
        // the names the delegate has now.
        auto line = [&] {
            const int row = screen->model().rowOfId(forwarded.id);
            const auto layout = screen->delegate().layoutFor(screen->listView().optionForRow(row), row);
            return layout.forwardedLine ? layout.forwardedLine->text() : QString();
        };
        if (how == QLatin1String("moved")) {
            MessageEntity hello;
            hello.id = QStringLiteral("hello-1");
            hello.conversationId = direct;
            hello.senderId = other;
            hello.content = QStringLiteral("Hello");
            hello.sentAt = Clock::system().now();
            rig_->bloc->add(MessageReceived{hello});
            // Checked without waiting: the test relies on add() applying the received message, and
            // the move to the top, before it returns.
            QCOMPARE(rig_->bloc->conversations().front().id, direct);
        } else {
            QCOMPARE(line(), t->chatForwardedFrom(isolatedName(QStringLiteral("Anna Petrova"))));
            // The server never had the forwarded message: the list takes the server's order first,
            // so the next reload keeps every row in place or moves them as the row asks.
            rig_->bloc->add(LoadConversations{});
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const ConversationEntity& c : rig_->bloc->conversations())
                        if (c.id == group)
                            return c.lastMessageContent != forwarded.content;
                    return false;
                },
                10000));
            // Created only after the list has settled in the server's order, so the resets counted
            // are those caused by the alias and the fresh conversation.
            QSignalSpy resets(&rig_->bloc->store(), &MessengerStore::conversationsReset);
            setAlias();
            QString freshId;
            if (how == QLatin1String("reorder")) {
                // A conversation newer than every other comes with the alias: the list is replaced.
                const QJsonObject fresh{{"type", "GROUP"},
                                        {"name", "Fresh"},
                                        {"members", QJsonObject{{me_.userId, "OWNER"}, {other, "MEMBER"}}}};
                freshId = server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{fresh}}})
                              .json()
                              .value("conversations")[0]
                              .toString();
                // The fresh group gets a message of its own, which makes it the most recently
                // active conversation and puts it at the front of the next list.
                server_.request(
                    "POST", "/__test__/messenger/seed",
                    {{"messages",
                      QJsonArray{QJsonObject{{"conversationId", freshId}, {"senderId", other}, {"content", "New"}}}}});
            }
            reload();
            // The alias may come with a list fetched before the fresh conversation was: the new
            // order, and the list's replacement, can follow it.
            if (how == QLatin1String("reorder"))
                QVERIFY(QTest::qWaitFor([&] { return rig_->bloc->conversations().front().id == freshId; }, 10000));
            // Makes sure that each row really took the intended way: the reload in place must
            // update rows without a reset, the new order must cause at least one. The screen takes
            // names one row at a time in the first case and all together in the second, so both
            // paths are covered.
            QCOMPARE(resets.isEmpty(), how == QLatin1String("reload"));
        }
        QCOMPARE(line(), t->chatForwardedFrom(isolatedName(alias)));
    }

    void callInviteCardAcceptsWithTheKey()
    {
        const QString conv = seeded_.value("DIRECT").toString();
        ChatRoomScreen* screen = open(conv);
        QVERIFY(QTest::qWaitFor([&] { return screen->model().messageCount() == 50; }, 10000));
        // The room name has a space and the key has "+", "/" and "=", characters that change or
        // split a query unless they are encoded. Reading both back unchanged from the pushed
        // location below proves the round trip.
        const QJsonObject invite{{"conversationId", conv},
                                 {"roomName", "room 7"},
                                 {"fromUserId", seeded_.value("otherUserId").toString()},
                                 {"fromUserName", "Anna Petrova"},
                                 {"e2eeKey", "k+/="}};
        // As the realtime invite reaches both: the messenger's card and the pending invite.
        rig_->bloc->add(CallInviteCardReceived{invite});
        emit rig_->inviteFeed.inviteReceived(IncomingCall::fromJson(invite));
        // The card's row id is "call_invite_" followed by the room name, hence "call_invite_room
        // 7". The card is an extra row of the model, not one of the fifty messages.
        QVERIFY(QTest::qWaitFor([&] { return screen->model().rowOfId("call_invite_room 7") >= 0; }, 5000));
        QTest::qWait(100);
        shoot(host_.get(), QStringLiteral("chat_invite_light"));
        ChatListView& list = screen->listView();
        const int row = screen->model().rowOfId("call_invite_room 7");
        const auto option = list.optionForRow(row);
        const auto layout = screen->delegate().layoutFor(option, row);
        // The accept area comes from the bubble layout and is relative to the row, so the row's
        // corner is added to get a point in the viewport.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, layout.accept.center() + option.rect.topLeft());
        QVERIFY(QTest::qWaitFor([&] { return !navigator_.pushed.isEmpty(); }, 2000));
        const CallRouteParams params = CallRouteParams::fromLocation(Location(navigator_.pushed.last()));
        QCOMPARE(params.e2ee, std::optional<QString>(QStringLiteral("k+/=")));
        QCOMPARE(params.room, std::optional<QString>(QStringLiteral("room 7")));
        QCOMPARE(params.convId, std::optional<QString>(conv));
        QVERIFY(params.incoming);
        // Accepting clears both halves of the invitation: the card leaves the list, and the
        // pending invite is gone from the invites' state.
        QVERIFY(QTest::qWaitFor([&] { return screen->model().rowOfId("call_invite_room 7") < 0; }, 2000));
        QVERIFY(!rig_->invites->state().pendingInvite);
    }
};

// Supplies main() with an application object, which the widgets need. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ChatRoomScreenTest)
#include "chat_room_screen_test.moc"
