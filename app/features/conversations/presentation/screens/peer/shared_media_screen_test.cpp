/*
 * Drives three widgets against a local dev server: the shared media page, the profile's inline
 * media tabs and the share target. A test scripts the server's answers, puts a widget under root_
 * with show(), waits with the QTRY macros for the requests to end, and then checks models, texts,
 * hook calls or recorded navigation. init() builds a signed-in user, a direct conversation and a
 * fresh root_ for each test, and cleanup() takes the objects down from the widgets inwards.
 * Opening files and links goes to hooks that note the call, so nothing leaves the test.
 */
#include "app/core/services/share_intent_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/irregular_files.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/screenshots.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/joined_tree.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/conversations/presentation/screens/peer/inline_shared_media.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/conversations/presentation/screens/peer/share_target_screen.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_screen.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/byte_size_units.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Succeeds only when the file opens and all six bytes of "shared" are accepted. The QFile closes
// on return, which flushes them, so the file is complete before a screen looks at it.
bool writeSharedFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("shared") == 6;
}

// A player that only does what it is told and reports what a test makes it report.
class ScriptedPlayer : public engine::AudioPlayer {
public:
    // Holds one entry per command in the order given, so a test can compare the whole sequence at
    // once.
    QStringList calls;
    void play(const QUrl& source) override { calls << "play " + source.toString(); }
    void pause() override { calls << "pause"; }
    void resume() override { calls << "resume"; }
    void stop() override { calls << "stop"; }
    void seek(qint64 ms) override { calls << "seek " + QString::number(ms); }
    void setVolume(double) override {}
    void setLooping(bool) override {}
    State state() const override { return State::Stopped; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    // Changes nothing in the player: state() goes on answering Stopped, so a listener learns of
    // the new state from the signal alone. The same holds for position and duration, whose getters
    // stay at 0.
    void report(State s) { emit stateChanged(s); }
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportDuration(qint64 ms) { emit durationChanged(ms); }
};

// Items are numbered from 0, so documents(2) gives d0 and d1. The size, 1536 bytes, is 1.5 times
// 1024, and the fixed date lets a test compare the whole subtitle. The file name carries a folder
// part, which shows whether it reaches a hook unchanged.
QJsonArray documents(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"id", QString("d%1").arg(i)},
                                 {"fileUrl", QString("https://files.example/d%1.pdf").arg(i)},
                                 {"fileName", QString("dir/report%1.pdf").arg(i)},
                                 {"fileSize", 1536},
                                 {"sentAt", "2026-02-03T04:05:06Z"}});
    return items;
}

}  // namespace

// The shared media of a conversation, the profile's media tabs and the share target, against the
// dev server.
class SharedMediaScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // The rig is handed this clock by reference, so the clock is declared before it and cleanup()
    // leaves it alive.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<StorageFixture> fx_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<PeerProfileApi> api_;
    std::unique_ptr<QWidget> root_;
    std::unique_ptr<RecordingNavigator> navigator_;
    DevServer::Tokens me_;
    DevServer::Tokens ann_;
    // Id of the direct conversation between Me and Ann; init() seeds it anew and reads it from the
    // server's answer.
    QString direct_;

    // Lists the cursors asked for one type, in the order of the requests. A query ending in
    // "cursor=c2" gives "c2", and one without a cursor gives an empty string, which stands for the
    // first page. Everything after "cursor=" is taken, so the comparison holds only while the
    // cursor is the last parameter.
    QStringList cursorsAsked(const QString& type)
    {
        QStringList out;
        for (const QJsonValue& v : server_.journal("/messenger/conversations/" + direct_ + "/media")) {
            const QString query = v.toObject().value("query").toString();
            if (query.contains("type=" + type))
                out << query.section("cursor=", 1);
        }
        return out;
    }
    // Sets what the server holds for one type of the direct conversation. A small pageSize splits
    // the items over several pages, and malformed asks the server to spoil the answer. It has to
    // run before the screen is built, because the constructor sends its requests.
    void script(const QString& type, const QJsonArray& items, int pageSize = 30, bool malformed = false)
    {
        server_.request("POST", "/__test__/shared-media",
                        {{"conversationId", direct_},
                         {"type", type},
                         {"items", items},
                         {"pageSize", pageSize},
                         {"malformed", malformed}});
    }
    // The hooks stay unset here, so a tap opens nothing unless the test fills them in before
    // building the widget.
    SharedMediaServices services()
    {
        SharedMediaServices s;
        s.api = api_.get();
        s.clock = clock_.get();
        return s;
    }
    template <typename W> W* show(W* widget)
    {
        // The layout gives the widget to root_, which deletes it in cleanup(); tests keep plain
        // pointers for that reason.
        root_->layout()->addWidget(widget);
        // As the router and the page stacks do with a page built before its place.
        tellJoinedTree(widget);
        // Checks with isVisible() need the whole chain of parents shown, not just the widget.
        root_->show();
        return widget;
    }
    // The page in both themes and `languages`, when ZORVA_SCREENSHOT_DIR names a directory.
    void snap(const QString& name, const QStringList& languages = {QStringLiteral("en")})
    {
        for (const ScreenshotRun& run : ScreenshotRun::all(languages)) {
            run.applyTo(root_.get());
            run.save(root_.get(), name, 80);
        }
        // The runs change the theme and language of root_, and tests go on comparing English texts
        // after a snap, so both are put back.
        ThemeController::attachedAt(root_.get())->setThemeMode(ThemeMode::Light, false);
        LocalizationScope::of(root_.get())->setLocale(QStringLiteral("en"));
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Builds the objects in the order they depend on each other: storage, rig, sign-in, API,
    // seeded conversation, then the root widget with its theme, language and navigator. A screen
    // looks these last three up from its place in the tree, so they are attached before a test
    // adds one.
    void init()
    {
        // One server process serves the whole run. The reset comes before the tokens are minted
        // and the conversation is seeded, since both live on that server.
        server_.reset();
        clock_ = std::make_unique<FakeClock>(Clock::system().now());
        fx_ = std::make_unique<StorageFixture>();
        MessengerCacheService::init(fx_->boxes);
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), *clock_, fx_->boxes);
        me_ = server_.mintTokens({}, {{"firstName", "Me"}, {"username", "me"}, {"email", "me@zorva.local"}});
        ann_ = server_.mintTokens({}, {{"firstName", "Ann"}, {"username", "ann"}, {"email", "ann@zorva.local"}});
        // The rig acts as Me from here on; Ann exists just to be the other member.
        rig_->signIn(me_.accessToken);
        api_ = std::make_unique<PeerProfileApi>(*rig_->dio);
        const QJsonObject created =
            server_
                .request("POST", "/__test__/messenger/seed",
                         {{"conversations",
                           QJsonArray{QJsonObject{{"type", "DIRECT"},
                                                  {"participantIds", QJsonArray{me_.userId, ann_.userId}}}}}})
                .json();
        direct_ = created.value("conversations").toArray().at(0).toString();
        root_ = std::make_unique<QWidget>();
        root_->resize(720, 800);
        auto* layout = new QVBoxLayout(root_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(root_.get(), ThemeMode::Light);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        // Keeps a list of the places gone to and a count of the pops, which the share target tests
        // read.
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(root_.get(), navigator_.get());
    }
    // Reverse of the order of use: the screens hold plain pointers to the API and the bloc, the
    // API was built on the rig's client, and the rig on the storage boxes. Resetting an inner one
    // first would leave the others pointing at a deleted object.
    void cleanup()
    {
        root_.reset();
        api_.reset();
        rig_.reset();
        fx_.reset();
    }

    // Five documents in pages of two arrive as 2, 4 and 5 rows. The first request has no cursor,
    // the next two carry c2 and c4, and the third page brings no further cursor, which ends the
    // paging.
    void eachCursorIsAskedOnceAndPagingStopsWithoutNextCursor()
    {
        script("documents", documents(5), 2);
        auto* screen = show(new SharedMediaScreen(direct_, services()));
        QTRY_COMPARE(screen->kind(SharedMediaKind::Documents).model->rowCount(), 2);
        // load() clears inFlight, appends the rows and sets hasMore without suspending in between.
        // Once the rows are seen, hasMore is settled too and the next loadMore() is not turned
        // away.
        QVERIFY(screen->kind(SharedMediaKind::Documents).hasMore);
        screen->loadMore(SharedMediaKind::Documents);
        screen->loadMore(SharedMediaKind::Documents);  // one request per kind at a time
        QTRY_COMPARE(screen->kind(SharedMediaKind::Documents).model->rowCount(), 4);
        screen->loadMore(SharedMediaKind::Documents);
        QTRY_COMPARE(screen->kind(SharedMediaKind::Documents).model->rowCount(), 5);
        QVERIFY(!screen->kind(SharedMediaKind::Documents).hasMore);
        screen->loadMore(SharedMediaKind::Documents);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // wrong fourth request time to reach the journal.
        QTest::qWait(50);
        QCOMPARE(cursorsAsked("documents"), (QStringList{"", "c2", "c4"}));
        // The three kinds went out with the screen; the empty ones show their empty state.
        QCOMPARE(cursorsAsked("media"), QStringList{""});
        QTRY_COMPARE(screen->body(SharedMediaKind::Links)->state(), SharedTabBody::State::Empty);
        // 1536 bytes divided by 1024 gives 1.5 KB, and 2026-02-03 is written day first with a
        // two-digit year, 03.02.26.
        QCOMPARE(SharedRowDelegate::subtitle(
                     SharedRowDelegate::Mode::Documents, screen->kind(SharedMediaKind::Documents).model->item(0),
                     ByteSizeUnits{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")}),
                 QStringLiteral("1.5 KB · 03.02.26"));
        screen->tabBar()->setCurrentIndex(1);
        snap("shared_media_files");
    }

    // The spoiled answer makes the API call throw, so load() keeps none of the page's items. The
    // tab still leaves its loading state and ends as Empty, with no rows.
    void aMalformedItemFailsItsPage()
    {
        script("documents", documents(2), 30, true);
        auto* screen = show(new SharedMediaScreen(direct_, services()));
        QTRY_COMPARE(screen->body(SharedMediaKind::Documents)->state(), SharedTabBody::State::Empty);
        QCOMPARE(screen->kind(SharedMediaKind::Documents).model->rowCount(), 0);
    }

    void documentsAndPicturesOpenThroughTheHooks()
    {
        script("documents", documents(1));
        // The first item has both a file and a thumbnail, and the picture hook must get the file.
        // The second has a thumbnail alone, so a tap on it must not reach the hook.
        script("media",
               QJsonArray{QJsonObject{{"id", "m1"},
                                      {"fileType", "video"},
                                      {"fileName", "clip.mp4"},
                                      {"fileUrl", "https://files.example/clip.mp4"},
                                      {"thumbnailMediumUrl", "https://files.example/clip_m.jpg"}},
                          QJsonObject{{"id", "m2"}, {"thumbnailSmallUrl", "https://files.example/s.jpg"}}});
        // The screen stores its own copy of the services, so the hooks have to be set before it is
        // built.
        SharedMediaServices s = services();
        QStringList opened;
        s.openDocument = [&](const QString& url, const QString& name, QWidget*) {
            opened << "doc " + url + " " + name;
        };
        s.showImage = [&](const QString& url, const QString& title, QWidget*) {
            opened << "image " + url + " " + title;
        };
        auto* screen = show(new SharedMediaScreen(direct_, s));
        QTRY_COMPARE(screen->kind(SharedMediaKind::Documents).model->rowCount(), 1);
        QTRY_COMPARE(screen->kind(SharedMediaKind::Media).model->rowCount(), 2);
        screen->activate(SharedMediaKind::Documents, 0);
        screen->activate(SharedMediaKind::Media, 0);
        screen->activate(SharedMediaKind::Media, 1);  // no file: nothing opens
        // The document's name is passed on with its folder part, and the list holds two entries,
        // not three, because the second picture opened nothing.
        QCOMPARE(opened,
                 (QStringList{"doc https://files.example/d0.pdf dir/report0.pdf",
                              "image https://files.example/clip.mp4 clip.mp4"}));
    }

    // Another user's file name shows without the controls that would turn "invoice\u202Efdp.sh"
    // into "invoicehs.pdf", in the row's text and in what its delegate paints.
    void filesShowHostileNamesHonestly_data() { addHostileNameRows(); }
    // The same name is checked twice: as the title the delegate computes and as the text it hands
    // to a painter. A delegate that painted the raw name would pass the first check and fail the
    // second.
    void filesShowHostileNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        SharedMediaItem item;
        item.id = QStringLiteral("d1");
        item.fileName = written;
        item.fileUrl = QStringLiteral("https://files.example/d1");
        QCOMPARE(SharedRowDelegate::title(SharedRowDelegate::Mode::Documents, item, {}), shown);
        auto* view = show(new SharedRowsView(SharedRowDelegate::Mode::Documents, false));
        auto* model = new SharedMediaModel(view);
        model->append({item});
        view->setModel(model);
        // The delegate is painted by hand, outside a paint event, so the style option has to be
        // filled in here with the view's state and a row-sized rectangle.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = QRect(0, 0, 600, 64);
        option.widget = view;
        const QString painted =
            PaintedText::of([&](QPainter& p) { view->rowDelegate()->paint(&p, option, model->index(0, 0)); });
        QVERIFY2(showsHonestly(painted, shown), qPrintable(painted));
    }

    // A link of the Links tab shows without its controls, and one whose target is not what it
    // shows, or names a look-alike host, asks first with the real target.
    void linksAskBeforeOpeningWhatTheyHide_data()
    {
        // Text of the message, from which the link is picked out; title is what the row shows for
        // it, and question is the address the dialog must name.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");  // empty: opened without one
        // The link ends the sentence and is taken without the word before it. Its target equals
        // what is shown, so it opens at once.
        QTest::newRow("plain") << "see https://a.example/x"
                               << "https://a.example/x"
                               << "";
        // The direction control U+202E is dropped from the title but stays in the target, where
        // its three UTF-8 bytes read %E2%80%AE. Title and target differ, so the question comes up.
        QTest::newRow("override in the path") << "https://good.example/\u202Etxt.exe"
                                              << "https://good.example/txt.exe"
                                              << "https://good.example/%E2%80%AEtxt.exe";
        // Here the control is already percent-encoded, so the title keeps it readable and equals
        // the target, yet the question is still expected.
        QTest::newRow("encoded override") << "https://good.example/%E2%80%AEtxt.exe"
                                          << "https://good.example/%E2%80%AEtxt.exe"
                                          << "https://good.example/%E2%80%AEtxt.exe";
        // U+2215 looks like a slash but belongs to the host name, so the host really ends in
        // evil.example. The question gives the host in its ASCII form, where this can be seen.
        QTest::newRow("division slashes in the host") << "https://paypal.com\u2215login\u2215evil.example/"
                                                      << "https://paypal.com\u2215login\u2215evil.example/"
                                                      << "https://paypal.xn--comloginevil-ji5gf.example/";
        // The first letter of the host is the Cyrillic U+0430, which looks like a Latin a; the
        // ASCII form starting with xn-- gives the difference away.
        QTest::newRow("cyrillic a in the host") << "https://\u0430pple.com/id"
                                                << "https://\u0430pple.com/id"
                                                << "https://xn--pple-43d.com/id";
    }
    void linksAskBeforeOpeningWhatTheyHide()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(QString, question);
        script("links", QJsonArray{QJsonObject{{"id", "l1"}, {"content", content}}});
        SharedMediaServices s = services();
        QList<QUrl> opened;
        s.openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        auto* screen = show(new SharedMediaScreen(direct_, s));
        QTRY_COMPARE(screen->kind(SharedMediaKind::Links).model->rowCount(), 1);
        const SharedMediaItem& item = screen->kind(SharedMediaKind::Links).model->item(0);
        QCOMPARE(SharedRowDelegate::title(SharedRowDelegate::Mode::Links, item, {}), title);
        // Each link is tapped twice, first refusing and then agreeing, so the refusal is shown not
        // to open anything and not to block a later tap.
        for (const bool confirm : {false, true}) {
            opened.clear();
            screen->activate(SharedMediaKind::Links, 0);
            auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(root_.get()));
            // A dialog must be there exactly when a question is expected; both a needless one and
            // an absent one fail here.
            QCOMPARE(dialog != nullptr, !question.isEmpty());
            if (dialog) {
                // Zero-width spaces are taken out of the message before comparing, because they
                // are invisible and not part of the address.
                QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text().remove(QChar(0x200B)),
                         question);
                confirm ? dialog->confirm() : dialog->cancel();
                // Lets the closing animation end, so that the next round's topmost() does not find
                // the dialog of this one.
                QTest::qWait(ModalOverlay::kAnimationMs + 50);
            }
            // A plain link opens once in both rounds. One with a question opens 0 times when
            // refused and once when confirmed.
            QCOMPARE(opened.size(), confirm || question.isEmpty() ? 1 : 0);
        }
    }

    void profileTabsCountWhatLoadedAndListThisConversationsCalls()
    {
        script("links", QJsonArray{QJsonObject{{"id", "l1"}, {"content", "see https://a.example/x, ok"}}});
        // This call belongs to the conversation and has both a recording and a summary, so it
        // counts in two tabs.
        QJsonObject recorded{
            {"id", "call1"},
            {"conversationId", direct_},
            {"startedAt", "2026-01-01T10:00:00Z"},
            {"meetingSummary",
             QJsonObject{{"recordingUrl", "https://r.example/1.m4a"}, {"summary", QString(61, QLatin1Char('s'))}}}};
        // Has a recording and a summary as well but another conversation's id. If calls were not
        // filtered, both tabs would count 2.
        QJsonObject other{
            {"id", "call2"},
            {"conversationId", "elsewhere"},
            {"meetingSummary", QJsonObject{{"recordingUrl", "https://r.example/2.m4a"}, {"summary", "x"}}}};
        server_.request("POST", "/__test__/badges", {{"userId", me_.userId}, {"calls", QJsonArray{recorded, other}}});
        SharedMediaServices s = services();
        ScriptedPlayer* player = nullptr;
        // The factory keeps a pointer for the test and gives the player to the parent passed in,
        // which then deletes it.
        s.createPlayer = [&player](QObject* parent) {
            player = new ScriptedPlayer;
            player->setParent(parent);
            return player;
        };
        // The media sits inside a page stack because showSummary() opens its page on one.
        auto* stack = new PageStack;
        auto* media = new InlineSharedMedia(direct_, s);
        stack->addWidget(media);
        show(stack);
        QTRY_VERIFY(!media->callsLoading());
        QCOMPARE(media->tabBar()->tabText(InlineSharedMedia::LinksTab), QStringLiteral("Links (1)"));
        QCOMPARE(media->tabBar()->tabText(InlineSharedMedia::MediaTab), QStringLiteral("Media (0)"));
        QCOMPARE(media->tabBar()->tabText(InlineSharedMedia::RecordingsTab), QStringLiteral("Recordings (1)"));
        QCOMPARE(media->tabBar()->tabText(InlineSharedMedia::SummariesTab), QStringLiteral("Summaries (1)"));
        // Compare with the 80 expected in aFailedMediaRequestLeavesAllThreeEmpty(), where nothing
        // was loaded.
        QCOMPARE(media->viewHeight(), 260);

        // The recording plays in its own tile; past the duration the slider stays at its end.
        media->tabBar()->setCurrentIndex(InlineSharedMedia::RecordingsTab);
        auto* tile = media->findChild<RecordingTile*>();
        // Both pointers are used right below, so a tile that was not built, or a factory that was
        // not called, stops the test here.
        QVERIFY(tile && player);
        tile->togglePlay();
        player->report(engine::AudioPlayer::State::Playing);
        // The duration is 3907000 ms, that is 1 h 5 min 7 s, of which the text gives minutes and
        // seconds. The position reported next lies 2000 ms past it, and the slider must stop at
        // 1.0 instead of going beyond.
        player->reportDuration(3600000 + 5 * 60000 + 7000);
        player->reportPosition(3600000 + 5 * 60000 + 9000);
        QCOMPARE(tile->durationText(), QStringLiteral("05:07"));
        QCOMPARE(tile->sliderValue(), 1.0);
        // The tile was told it is playing, so this toggle pauses. After Paused is reported the
        // next one resumes, and the source is not loaded again, which is why "play" occurs once in
        // the list.
        tile->togglePlay();
        player->report(engine::AudioPlayer::State::Paused);
        tile->togglePlay();
        QCOMPARE(player->calls, (QStringList{"play https://r.example/1.m4a", "pause", "resume"}));
        snap("inline_recordings");

        media->tabBar()->setCurrentIndex(InlineSharedMedia::SummariesTab);
        media->showSummary(media->summaries().first().value("summaryText").toString(), "01.01.26 10:00");
        // The media page is the first entry and the summary page the second.
        QCOMPARE(stack->depth(), 2);
        QTRY_VERIFY(stack->findChild<SummaryPage*>());
        QCOMPARE(stack->findChild<SummaryPage*>()->title(), QStringLiteral("Meeting summary · 01.01.26 10:00"));
        snap("summary_page");
    }

    void aFailedMediaRequestLeavesAllThreeEmpty()
    {
        // There are two documents to be had, so a count of 0 below comes from the failed request
        // and not from an empty conversation.
        script("documents", documents(2));
        // Scripted before the widget is built, so that the failure meets its first media request.
        server_.scriptAnswer("/messenger/conversations/" + direct_ + "/media", 500, QJsonObject{}, 1);
        auto* media = show(new InlineSharedMedia(direct_, services()));
        QTRY_VERIFY(!media->callsLoading());
        for (int tab : {0, 1, 2})
            QCOMPARE(media->count(InlineSharedMedia::Tab(tab)), 0);
        QCOMPARE(media->viewHeight(), 80);
    }

    void shareTargetHandsTheFilesToTheChosenTopic_data()
    {
        QTest::addColumn<QJsonArray>("topics");
        // An invalid QVariant means the route extra must not contain the key at all, while an
        // empty string means the key is there with an empty value.
        QTest::addColumn<QVariant>("topicId");
        QTest::newRow("a topic") << QJsonArray{QJsonObject{{"id", "t1"}, {"title", "General"}, {"icon", "📣"}}}
                                 << QVariant("t1");
        // A topic without an id can still be picked: its title goes on and its id arrives as an
        // empty string.
        QTest::newRow("a topic without id") << QJsonArray{QJsonObject{{"title", "General"}}} << QVariant("");
        // The group has topics enabled but none to offer, so no sheet is waited for and the chat
        // opens directly.
        QTest::newRow("no topics") << QJsonArray{} << QVariant();
    }
    void shareTargetHandsTheFilesToTheChosenTopic()
    {
        QFETCH(QJsonArray, topics);
        QFETCH(QVariant, topicId);
        const QJsonObject created =
            server_
                .request("POST", "/__test__/messenger/seed",
                         {{"conversations",
                           QJsonArray{
                               QJsonObject{{"type", "GROUP"},
                                           {"name", "Design team"},
                                           {"topicsEnabled", true},
                                           {"topics", topics},
                                           {"members", QJsonObject{{me_.userId, "OWNER"}, {ann_.userId, "MEMBER"}}}}}}})
                .json();
        const QString group = created.value("conversations").toArray().at(0).toString();
        ShareIntentService intent;
        QTemporaryDir dir;
        // The files have to exist on disk, because the screen drops whatever is not a regular
        // file.
        for (const char* name : {"a.mp4", "b.pdf"})
            QVERIFY(writeSharedFile(dir.filePath(name)));
        const QVariantList files{QVariantMap{{"path", dir.filePath("a.mp4")}, {"type", "video"}},
                                 QVariantMap{{"path", dir.filePath("b.pdf")}, {"type", "file"}}};
        auto* screen = show(new ShareTargetScreen(files, {rig_->bloc.get(), api_.get(), &intent, clock_.get()}));
        QCOMPARE(screen->description(), QStringLiteral("2 files"));
        // The first of the two files decides the preview, hence Video although the second is a
        // document.
        QCOMPARE(int(screen->previewKind()), int(share_target::FileKind::Video));
        // The direct conversation from init() is listed beside the new group, which makes at least
        // two.
        QTRY_VERIFY(screen->recipients()->rowCount() >= 2);
        QTRY_VERIFY(screen->filesChecked());
        QCOMPARE(screen->refusalText(), QString());
        // The group is looked up by its id, so the test does not depend on how the recipients are
        // sorted.
        int row = -1;
        for (int i = 0; i < screen->recipients()->rowCount(); ++i)
            if (screen->recipients()->conversation(i).id == group)
                row = i;
        QVERIFY(row >= 0);
        snap("share_target");
        screen->sendToConversation(screen->recipients()->conversation(row));
        if (!topics.isEmpty()) {
            QPushButton* pick = nullptr;
            // The sheet opens some time after the choice, so the search is repeated until a topic
            // row exists; the assignment inside the condition keeps the row that was found.
            QTRY_VERIFY((pick = root_->findChild<QPushButton*>("topicRow")));
            snap("share_target_topics");
            pick->click();
        }
        QTRY_COMPARE(navigator_->gone, QStringList{"/dashboard/messenger/" + group});
        // One pop is expected in all three cases, whether a topic was picked or not.
        QCOMPARE(navigator_->pops, 1);
        const QVariantMap extra = navigator_->goneExtras.front().toMap();
        QCOMPARE(extra.value("sharedFiles").toList().size(), 2);
        // Checks that the key is present or absent, which reading its value could not tell, since
        // an absent key also reads as an empty string.
        QCOMPARE(extra.contains("topicId"), topicId.isValid());
        if (topicId.isValid()) {
            QCOMPARE(extra.value("topicId").toString(), topicId.toString());
            QCOMPARE(extra.value("topicTitle").toString(), QStringLiteral("General"));
        }
    }

    // What another program may hand over as a picture to share: only regular files go on, the
    // screen never reads a FIFO or a device, and a 4 GB file is not read to show it.
    void shareTargetTakesOnlyRegularFiles_data()
    {
        // A name inside the temporary folder, or an absolute path when it starts with a slash;
        // kept says how many of the two files go on.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("picture");
        // U+2068 and U+2069 isolate the name's writing direction from the sentence around it, so a
        // right-to-left name cannot reorder the refusal text.
        QTest::newRow("fifo")
            << "fifo.png"
            << "\u2068fifo.png\u2069 is not a regular file: folders, pipes and devices cannot be opened here." << 1
            << false;
        // Reached by its absolute path, the device is named in the refusal by its last component,
        // "zero".
        QTest::newRow("/dev/zero")
            << "/dev/zero"
            << "\u2068zero\u2069 is not a regular file: folders, pipes and devices cannot be opened here." << 1
            << false;
        QTest::newRow("folder")
            << "folder.png"
            << "\u2068folder.png\u2069 is not a regular file: folders, pipes and devices cannot be opened here." << 1
            << false;
        // A path where nothing exists gets a different reason from something that exists but is
        // not a regular file.
        QTest::newRow("missing") << "gone.png"
                                 << "\u2068gone.png\u2069 cannot be read." << 1 << false;
        // A regular file, whatever its size, so both files go on and there is no refusal; the
        // picture alone is left out.
        QTest::newRow("4 GB sparse picture") << "huge.png" << QString() << 2 << false;
        QTest::newRow("picture") << "photo.png" << QString() << 2 << true;
    }
    void shareTargetTakesOnlyRegularFiles()
    {
        QFETCH(QString, first);
        QFETCH(QString, refusal);
        QFETCH(int, kept);
        QFETCH(bool, picture);
        QTemporaryDir dir;
        QVERIFY(testing::plantIrregularFiles(QDir(dir.path())));
        // A real picture that can be decoded, for the one row that expects a preview.
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        QVERIFY(photo.save(dir.filePath("photo.png")));
        QVERIFY(writeSharedFile(dir.filePath("b.pdf")));
        const QString path = first.startsWith('/') ? first : dir.filePath(first);
        // Neither entry has a type, so the kind has to come from the file's name. The second file
        // is a plain one in each row, which leaves something to send even when the first is
        // refused.
        const QVariantList files{QVariantMap{{"path", path}}, QVariantMap{{"path", dir.filePath("b.pdf")}}};
        ShareIntentService intent;
        auto* screen = show(new ShareTargetScreen(files, {rig_->bloc.get(), api_.get(), &intent, clock_.get()}));
        QTRY_VERIFY(screen->filesChecked());
        QCOMPARE(screen->refusalText(), refusal);
        QCOMPARE(screen->findChild<QLabel*>("refusal")->isVisible(), !refusal.isEmpty());
        QCOMPARE(screen->files().size(), kept);
        // In each row the last file kept is b.pdf, which shows that refusing the first one does
        // not disturb the other.
        QCOMPARE(share_target::pathOf(screen->files().last()), dir.filePath("b.pdf"));
        QTRY_COMPARE(screen->showsPicture(), picture);
        QTRY_VERIFY(screen->recipients()->rowCount() >= 1);
        // One refusal is enough for the pictures. Arabic is among the languages because it runs
        // right to left.
        if (QTest::currentDataTag() == QByteArray("fifo"))
            snap("share_target_refused", {"en", "ru", "ar"});
        screen->sendToConversation(screen->recipients()->conversation(0));
        QTRY_COMPARE(navigator_->gone.size(), 1);
        // The chat must get exactly the list that passed the check, not the one the screen was
        // opened with.
        QCOMPARE(navigator_->goneExtras.front().toMap().value("sharedFiles").toList(), screen->files());
    }

    void shareTargetWithNothingLeftOffersNoChat()
    {
        QTemporaryDir dir;
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // here nothing does. A screen that tried to read it would hang instead of refusing it.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600) == 0);
        ShareIntentService intent;
        auto* screen = show(new ShareTargetScreen({QVariantMap{{"path", dir.filePath("fifo.png")}}},
                                                  {rig_->bloc.get(), api_.get(), &intent, clock_.get()}));
        QTRY_VERIFY(screen->filesChecked());
        QVERIFY(screen->files().isEmpty());
        QVERIFY(!screen->list()->isVisible());
        // The recipients still load into the model; what keeps them from being picked is the
        // hidden list.
        QTRY_VERIFY(screen->recipients()->rowCount() >= 1);
        // Calls the method directly, past the hidden list, to show that it refuses by itself when
        // no file is left.
        screen->sendToConversation(screen->recipients()->conversation(0));
        // As no navigation is expected, the pause gives a wrong one time to be recorded.
        QTest::qWait(50);
        QVERIFY(navigator_->gone.isEmpty());
    }
};

// Provides main() with an application object, which widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(SharedMediaScreenTest)
#include "shared_media_screen_test.moc"
