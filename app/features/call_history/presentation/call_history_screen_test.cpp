/*
 * Runs the call history screen as a widget against a live DevServer and checks what it shows,
 * stores, requests and opens. One server serves the whole run, while a new CallHistoryWorld per
 * test supplies the host window, the cache, the clock and the records of pushes, copied texts and
 * bar messages. A test usually sets up the world first, opens the screen, waits with settle until
 * a condition holds, and then compares the model, the child widgets found by object name and the
 * requests the server saw. Setup has to come before opening, because the screen begins loading as
 * soon as it exists. Where something must not happen, drain gives it time to happen before the
 * check.
 */
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/ink_probe.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/call_history/presentation/call_card_delegate.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_screen.h"
#include "app/features/call_history/presentation/call_history_test_support.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/l10n/localization_scope.h"

#include <QJsonDocument>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Fields in extra win over the defaults, because inserting an existing key replaces its value. The
// paging test relies on this to give each call its own startedAt.
QJsonObject historyItem(const QString& id, const QJsonObject& extra)
{
    QJsonObject item{{QStringLiteral("id"), id}, {QStringLiteral("startedAt"), QStringLiteral("2026-03-01T10:00:00Z")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        item.insert(it.key(), it.value());
    return item;
}

QJsonObject person(const QString& name, const QString& userId)
{
    return {{QStringLiteral("displayName"), name}, {QStringLiteral("userId"), userId}};
}

}  // namespace

class CallHistoryScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Holds the host window that parents the screens, so resetting it also destroys a screen the
    // test left open.
    std::unique_ptr<CallHistoryWorld> w_;

    // Returns without waiting for an answer, so a caller can look at the state before the event
    // loop has delivered one. The host owns the screen; a test that wants a second one deletes the
    // first itself.
    CallHistoryScreen* open()
    {
        auto* screen = new CallHistoryScreen(w_->services(), w_->host.get());
        w_->host->layout()->addWidget(screen);
        w_->host->show();
        return screen;
    }
    // Keeps the model's order, so comparing two of these lists checks the sorting as well as the
    // contents. The strings are copies and outlive the screen.
    static QStringList ids(CallHistoryScreen* screen)
    {
        QStringList out;
        for (const CallEntry& row : screen->model()->rows())
            out << row.id;
        return out;
    }
    // The pointer leads into the model's own rows, so use it before a refresh replaces them or the
    // screen is deleted. It is null when no row has the id.
    static const CallEntry* rowOf(CallHistoryScreen* screen, const QString& id)
    {
        for (const CallEntry& row : screen->model()->rows())
            if (row.id == id)
                return &row;
        return nullptr;
    }
    // Rows from the offline copy also count as Filled. With a filled cache this therefore does not
    // show that the server has answered; a test that needs that must wait on the request count.
    bool loaded(CallHistoryScreen* screen)
    {
        return w_->settle([screen] { return screen->listState() == CallHistoryScreen::ListState::Filled; });
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    // Runs before each test function and each data row, so cached rows, pushed locations and bar
    // texts don't carry over from one case to the next.
    void init() { w_ = std::make_unique<CallHistoryWorld>(server_); }
    // Qt Test calls this after a failed check too, so the screen is gone before the next world is
    // built on the same server.
    void cleanup() { w_.reset(); }

    void showsTheSeededCallsAndKeepsThemForOfflineUse()
    {
        CallHistoryScreen* screen = open();
        // Nothing cached yet: the server's rows are awaited, never shown as "No calls".
        QCOMPARE(screen->listState(), CallHistoryScreen::ListState::Loading);
        // The Loading check above has to come first: this wait runs the event loop, and the answer
        // may arrive in it.
        QVERIFY(loaded(screen));
        QVERIFY(ids(screen).contains(QStringLiteral("call-missed")));
        const CallEntry* missed = rowOf(screen, QStringLiteral("call-missed"));
        QVERIFY(missed && missed->isMissed && !missed->hasAiTwinSummary());
        QCOMPARE(missed->name, QStringLiteral("Anna Petrova"));
        // The room loads separately from the history. Waiting for it here puts it in the offline
        // copy before the screen is deleted, which the check after reopening depends on.
        QVERIFY(w_->settle([screen] { return screen->personalRoom().has_value(); }));
        const QStringList shown = ids(screen);
        delete screen;

        // Reopened with the server gone: the same rows before the first frame, and no error later.
        w_->serverUnreachable(true);
        screen = open();
        // Compared straight after opening, with no wait in between, so these rows can only come
        // from the offline copy.
        QCOMPARE(ids(screen), shown);
        QCOMPARE(screen->listState(), CallHistoryScreen::ListState::Filled);
        QVERIFY(screen->personalRoom().has_value());
        // Leaves the failing refresh time to run. Its failure must not replace rows that are
        // already shown with the error state.
        w_->drain(600);
        QCOMPARE(screen->listState(), CallHistoryScreen::ListState::Filled);
        QCOMPARE(ids(screen), shown);
    }

    void firstStartOfflineShowsTheErrorUntilRetrySucceeds()
    {
        w_->serverUnreachable(true);
        CallHistoryScreen* screen = open();
        // Both refreshes give up, each after its own retries.
        QVERIFY(w_->settle(
            [screen] { return screen->listState() == CallHistoryScreen::ListState::Failed && screen->roomLoaded(); }));
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("historyError")));
        QVERIFY(!screen->personalRoom());
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("roomFailed")));
        // The server has to be back before the click, since Retry starts the same refresh that
        // failed before.
        w_->serverUnreachable(false);
        auto* retry = screen->findChild<QPushButton*>(QStringLiteral("historyRetry"));
        QVERIFY(retry);
        retry->click();
        QVERIFY(loaded(screen));
        QVERIFY(ids(screen).contains(QStringLiteral("call-twin")));
    }

    // The first screen fills the offline copy with good rows; the second is answered with one
    // valid and one malformed item. The valid item must not get through either: the answer is
    // taken whole or not at all.
    void aBadItemLeavesTheOfflineCopyAlone()
    {
        CallHistoryScreen* screen = open();
        QVERIFY(loaded(screen));
        const QStringList good = ids(screen);
        delete screen;
        // One item of the wrong shape fails the refresh before anything is stored.
        w_->setCalls({historyItem(QStringLiteral("ok"), {}), QJsonObject{{QStringLiteral("id"), 42}}});
        screen = open();
        // The first screen accounts for one request, so a count of two means the second screen has
        // asked as well.
        w_->settle([this] { return w_->requests(QStringLiteral("/voice/call-history")) >= 2; });
        // The request is counted before its answer has been handled, so the answer needs this
        // extra time to reach the screen.
        w_->drain(300);
        QCOMPARE(ids(screen), good);
        QCOMPARE(w_->cache->getHistory()->size(), good.size());
    }

    void olderCallsArriveAPageAtATimeAsTheListScrolls()
    {
        // 120 calls, newest first: the server's pages of 50 hold 50, 50 and 20.
        QJsonArray items;
        // Each call starts an hour before the previous one: c000 at 12:00 on 28 February, c119 119
        // hours earlier, at 13:00 on 23 February. The three-digit padding keeps the ids in the
        // same order as the calls.
        const Instant newest = Instant::fromUtc(2026, 2, 28, 12);
        for (int i = 0; i < 120; ++i)
            items.append(historyItem(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                     {{QStringLiteral("startedAt"), newest.addSeconds(-qint64(i) * 3600).toIsoString()},
                                      {QStringLiteral("participants"), QJsonArray{person("Ann", "u-ann")}}}));
        w_->setCalls(items);
        CallHistoryScreen* screen = open();
        QVERIFY(w_->settle([screen] { return screen->model()->rows().size() == 50; }));
        QVERIFY(screen->hasOlderHistory());
        // One request for the first 50 rows: having older calls on the server is not enough to
        // fetch them, the list must be scrolled first.
        QCOMPARE(w_->requests(QStringLiteral("/voice/call-history")), 1);

        // The surrounding scroll area does the scrolling, not the list view, so its bar is the one
        // that triggers paging.
        auto* bar = screen->findChild<QScrollArea*>(QStringLiteral("callHistoryScroll"))->verticalScrollBar();
        // Once the rows that came are laid out (the range has grown), to the end of the list.
        int laidOut = 0;
        // Waits until the range exceeds the one seen last time, starting from 0. Without that wait
        // the bar would go to the old end, and setting a slider to the value it already has
        // signals nothing. A failed QVERIFY in here leaves only the lambda; the row count checked
        // after the call then fails the test.
        auto scrollToTheEnd = [&] {
            QVERIFY(w_->settle([bar, laidOut] { return bar->maximum() > laidOut; }, false));
            laidOut = bar->maximum();
            bar->setValue(bar->maximum());
        };
        scrollToTheEnd();
        QVERIFY(w_->settle([screen] { return screen->model()->rows().size() == 100; }));
        scrollToTheEnd();
        QVERIFY(w_->settle([screen] { return screen->model()->rows().size() == 120; }));
        // The third page brought 20 rows where a full one has 50, and that ends the paging.
        QVERIFY(!screen->hasOlderHistory());
        const QStringList shown = ids(screen);
        QCOMPARE(shown.first(), QStringLiteral("c000"));
        QCOMPARE(shown.last(), QStringLiteral("c119"));
        // A set drops duplicates, so 120 distinct ids mean no call was repeated where two pages
        // meet.
        QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 120);

        // A short page was the last: the end of the list asks for nothing more.
        const int asked = w_->requests(QStringLiteral("/voice/call-history"));
        // One request per page: 50, 50 and 20 rows.
        QCOMPARE(asked, 3);
        // Going to the top first makes the next line a real move to the end, which would ask for a
        // page if paging were still on.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        w_->drain(300);
        QCOMPARE(w_->requests(QStringLiteral("/voice/call-history")), asked);
    }

    void tapsOpenTheTranscriptTheDetailsOrTheChat()
    {
        // The slash in the conversation id is deliberate: it must arrive as %2F in the pushed
        // location, or it would split the path into one more segment.
        w_->directConversations.insert(QStringLiteral("peer-user"), QStringLiteral("conv/9"));
        CallHistoryScreen* screen = open();
        QVERIFY(loaded(screen));
        // A copy, so the row stays valid whatever happens to the model while the sheet is open.
        const CallEntry twin = *rowOf(screen, QStringLiteral("call-twin"));
        screen->tap(twin);
        auto* sheet = qobject_cast<DraggableSheet*>(ModalOverlay::topmost(screen));
        QVERIFY(sheet);
        QCOMPARE(sheet->fraction(), 0.75);
        QCOMPARE(sheet->extent().minFraction, 0.45);
        QCOMPARE(sheet->extent().maxFraction, 0.95);
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("callerTurn")));
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("aiTurn")));
        sheet->close();

        screen->tap(*rowOf(screen, QStringLiteral("call-missed")));
        QCOMPARE(screen->pages()->currentWidget()->objectName(), QStringLiteral("CallDetailScreen"));
        // Returns to the history page, so the following taps start from the same place as the
        // first.
        screen->pages()->pop();

        // Built by hand and never put in the model: tap works from the row it is given. Without a
        // userId there is no peer to look up and the bar says so; with one, the conversation
        // registered above is opened.
        CallEntry mesh;
        mesh.id = QStringLiteral("mesh-ff");
        mesh.name = QStringLiteral("Peer");
        mesh.isMesh = true;
        screen->tap(mesh);
        QCOMPARE(w_->barText(), QStringLiteral("Contact is not in your list"));
        mesh.userId = QStringLiteral("peer-user");
        screen->tap(mesh);
        // value(0) yields an empty string if nothing was pushed, so a missing push fails the
        // comparison instead of asserting. Being the first push, it also shows that the earlier
        // taps pushed nothing.
        QCOMPARE(w_->navigator.pushed.value(0), QStringLiteral("/dashboard/messenger/conv%2F9"));
    }

    void callBack_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<bool>("lineFree");
        QTest::addColumn<QString>("body");  // the POST "/voice/rooms" body; empty: no request
        QTest::addColumn<bool>("createsConversation");
        QTest::addColumn<bool>("invites");
        QTest::addColumn<QString>("bar");

        const QJsonArray anna{person(QStringLiteral("Anna Petrova"), QStringLiteral("u-anna"))};
        QTest::newRow("conversation") << historyItem(
            QStringLiteral("h1"),
            {{QStringLiteral("participants"), anna}, {QStringLiteral("conversationId"), QStringLiteral("c1")}})
                                      << true << QStringLiteral(R"({"withAi":false,"conversationId":"c1"})") << false
                                      << true << QString();
        // No conversation is involved, so the body carries withAi alone and no invite is sent.
        QTest::newRow("ai alone") << historyItem(
            QStringLiteral("h2"), {{QStringLiteral("withAi"), true}, {QStringLiteral("participants"), QJsonArray()}})
                                  << true << QStringLiteral(R"({"withAi":true})") << false << false << QString();
        // The body here is only a non-empty marker that a request is expected. The real user and
        // conversation ids are not known until the test runs, so callBack fills in the participant
        // and builds the expected body itself.
        QTest::newRow("user only") << historyItem(QStringLiteral("h3"),
                                                  {{QStringLiteral("participants"), QJsonArray{}}})
                                   << true << QStringLiteral("conversation") << true << true << QString();
        // The same call as in the first row; only the missing free line differs, so the refusal
        // can come from nothing else.
        QTest::newRow("lines held") << historyItem(
            QStringLiteral("h4"),
            {{QStringLiteral("participants"), anna}, {QStringLiteral("conversationId"), QStringLiteral("c1")}})
                                    << false << QString() << false << false << QStringLiteral("Already in a call");
        QTest::newRow("nobody") << historyItem(QStringLiteral("h5"), {}) << true << QString() << false << false
                                << QStringLiteral("Could not determine the other party");
        // The history names someone the server does not know: said in words, and nothing is set up.
        QTest::newRow("account gone") << historyItem(
            QStringLiteral("h6"),
            {{QStringLiteral("participants"), QJsonArray{person(QStringLiteral("Gleb"), QStringLiteral("u-gone"))}}})
                                      << true << QString() << false << false
                                      << QStringLiteral(
                                             "This person's account was not found, so they can't be called back.");
    }

    // Clicks the call-again button of a single card and follows the result through the room
    // request, the invite and the pushed location. An empty body selects the refusal path, where
    // the bar text is the outcome and no room may be requested.
    void callBack()
    {
        QFETCH(QJsonObject, item);
        QFETCH(bool, lineFree);
        QFETCH(QString, body);
        QFETCH(bool, createsConversation);
        QFETCH(bool, invites);
        QFETCH(QString, bar);
        if (createsConversation) {
            // A real other user, so that the server makes the direct conversation.
            const DevServer::Tokens other =
                server_.mintTokens({},
                                   {{QStringLiteral("username"), QStringLiteral("boris")},
                                    {QStringLiteral("firstName"), QStringLiteral("Boris")}});
            // Replaces the empty participants of the data row with the user just created on the
            // server.
            item.insert(QStringLiteral("participants"),
                        QJsonArray{person(QStringLiteral("Boris Иванов"), other.userId)});
        }
        w_->setCalls({item});
        w_->canAddLine = lineFree;
        CallHistoryScreen* screen = open();
        QVERIFY(loaded(screen));
        // Drops the requests made while loading, so the journal read below covers only what the
        // click causes.
        server_.clearJournal();
        const CallEntry row = screen->model()->rowAt(0);
        // The card's own button starts it; a second tap while it runs does nothing.
        QListView* list = screen->listView();
        // Item views lay out lazily. Forcing it now gives visualRect a real rectangle to place the
        // click in.
        list->doItemsLayout();
        const QRect rect = list->visualRect(screen->model()->index(0));
        // Asks the delegate for the button's place instead of repeating its geometry, so the test
        // follows a change of the card's layout.
        const QPoint at = CallCardDelegate::callAgainRect(rect, row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // Sent before the event loop has run again, so the first call back is still waiting for
        // its answers. The single room request checked below shows that this click was ignored.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (body.isEmpty()) {
            QVERIFY(w_->settle([&] { return w_->barText() == bar; }, false));
            // The message alone doesn't prove that nothing was sent; a late request would turn up
            // during this wait.
            w_->drain(300);
            QCOMPARE(w_->requests(QStringLiteral("/voice/rooms"), QStringLiteral("POST")), 0);
            QCOMPARE(w_->barText(), bar);
            QVERIFY(!screen->isCallBackRunning());
            QVERIFY(w_->navigator.pushed.isEmpty());
            return;
        }
        QVERIFY(w_->settle([this] { return !w_->navigator.pushed.isEmpty(); }));
        // Checked with no further wait: the running flag must already be cleared when the new
        // location is seen.
        QVERIFY(!screen->isCallBackRunning());
        const QJsonArray rooms = server_.journal(QStringLiteral("/voice/rooms"));
        QCOMPARE(rooms.size(), 1);
        QCOMPARE(w_->requests(QStringLiteral("/messenger/conversations"), QStringLiteral("POST")),
                 createsConversation ? 1 : 0);
        const QJsonObject sent = rooms.at(0).toObject().value(QStringLiteral("body")).toObject();
        QString conversation = QStringLiteral("c1");
        if (createsConversation) {
            // The server chose this id, so it is read from the request and then used to compare
            // the whole body, which also catches an unexpected extra field.
            conversation = sent.value(QStringLiteral("conversationId")).toString();
            QVERIFY(!conversation.isEmpty());
            QCOMPARE(
                sent,
                (QJsonObject{{QStringLiteral("withAi"), false}, {QStringLiteral("conversationId"), conversation}}));
        } else {
            QCOMPARE(sent, QJsonDocument::fromJson(body.toUtf8()).object());
        }
        // QJsonObject comparison ignores the order of keys, so the order in which they were sent
        // is checked through the journal's separate list.
        QCOMPARE(rooms.at(0).toObject().value(QStringLiteral("keys")).toArray().first().toString(),
                 QStringLiteral("withAi"));
        const QString location = w_->navigator.pushed.first();
        const QUrlQuery query(QUrl(location).query());
        const QString room = query.queryItemValue(QStringLiteral("room"));
        // The room name was taken from this same location, so the check is about form: room must
        // be the first parameter and stand there unescaped.
        QVERIFY(location.startsWith(QStringLiteral("/dashboard/voice?room=") + room));
        // The record has the form conversation/room, for instance c1/ followed by the room name.
        // Without an invite the list must be empty, and convId must be absent or empty in the
        // location.
        QCOMPARE(w_->invites, invites ? QStringList{conversation + QLatin1Char('/') + room} : QStringList{});
        QCOMPARE(query.queryItemValue(QStringLiteral("convId"), QUrl::FullyDecoded),
                 invites ? conversation : QString());
        // The callee is named as the reader sees the row: the assistant in the reader's words.
        QCOMPARE(query.queryItemValue(QStringLiteral("callee"), QUrl::FullyDecoded),
                 call_labels::partyName(row, nullptr));
        // The space becomes %20, and the first Cyrillic letter, U+0418, becomes its two UTF-8
        // bytes, %D0%98.
        if (createsConversation)  // a name with spaces and other letters travels escaped
            QVERIFY(location.contains(QStringLiteral("callee=Boris%20%D0%98")));
    }

    // The entries' chevrons point to the reading end: to the left in a right-to-left language, as
    // the settings' rows do, where a label's glyph kept pointing right.
    void entryChevronsPointToTheReadingEnd_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void entryChevronsPointToTheReadingEnd()
    {
        QFETCH(QString, language);
        // Set before the screen is opened, so its widgets are built in this language and direction
        // from the start.
        LocalizationScope::of(w_->host.get())->setLocale(language);
        const bool rtl = language == QLatin1String("ar");
        CallHistoryScreen* screen = open();
        QVERIFY(QTest::qWaitForWindowExposed(w_->host.get()));
        for (const char* name : {"createMeeting", "meetingSummariesEntry", "meetingRecordingsEntry"}) {
            auto* entry = screen->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(entry, name);
            GlyphIcon* chevron = nullptr;
            // An entry holds other icons besides the chevron, so the glyph decides which one is
            // meant.
            for (GlyphIcon* icon : entry->findChildren<GlyphIcon*>())
                if (icon->glyph() == CallGlyphs::chevron)
                    chevron = icon;
            QVERIFY2(chevron, name);
            // At the reading end of its entry.
            const int centre = chevron->mapTo(entry, chevron->rect().center()).x();
            // In an entry 400 pixels wide the centre must lie left of 100 for Arabic and right of
            // 300 for English.
            QVERIFY2(rtl ? centre < entry->width() / 4 : centre > entry->width() * 3 / 4, name);
            // Its tip (the ink across the middle) lies towards the reading end of its arms (the ink
            // near the top).
            const QImage image = paintedImage(*chevron);
            // The corner pixel serves as the background colour; whatever differs from it counts as
            // ink.
            const QColor background = image.pixelColor(0, 0);
            const int h = image.height();
            // Both bands are a tenth of the height. In an image 40 pixels high the tip is sought
            // in rows 18 to 21 and the arm in rows 11 to 14. For a chevron pointing right the ink
            // in the middle band lies further right than in the upper one; mirrored, it lies
            // further left.
            const QRect tip = inkApartFrom(image, QRect(0, h * 45 / 100, image.width(), h / 10), background);
            const QRect arm = inkApartFrom(image, QRect(0, h * 28 / 100, image.width(), h / 10), background);
            QVERIFY2(!tip.isEmpty() && !arm.isEmpty(), name);
            QVERIFY2(rtl ? tip.center().x() < arm.center().x() : tip.center().x() > arm.center().x(), name);
        }
    }

    // A call's date, time and length are painted in the reader's digits: Arabic-Indic in Arabic,
    // where the card kept Latin ones.
    void cardsPaintTheirNumbersInTheReadersDigits_data()
    {
        QTest::addColumn<QString>("language");
        // The zero of the expected digits. Unicode places the ten digits of a script in a row, so
        // this one character is enough to recognise them all.
        QTest::addColumn<QChar>("zero");
        QTest::newRow("en") << QStringLiteral("en") << QChar(u'0');
        QTest::newRow("ar") << QStringLiteral("ar") << QChar(0x0660);
        QTest::newRow("fa") << QStringLiteral("fa") << QChar(0x06F0);
    }
    void cardsPaintTheirNumbersInTheReadersDigits()
    {
        QFETCH(QString, language);
        QFETCH(QChar, zero);
        LocalizationScope::of(w_->host.get())->setLocale(language);
        CallHistoryScreen* screen = open();
        QVERIFY(loaded(screen));
        // Finds the first call with a known length above zero, since a missed call would have no
        // length to paint. The loop stops as soon as the index is set.
        int lasting = -1;
        for (int i = 0; i < int(screen->model()->rows().size()) && lasting < 0; ++i)
            if (screen->model()->rows()[size_t(i)].durationSec.value_or(0) > 0)
                lasting = i;
        QVERIFY2(lasting >= 0, "no call with a length among the seeded ones");
        QListView* list = screen->listView();
        const QModelIndex index = list->model()->index(lasting, 0);
        // Calls the delegate directly and collects the text it paints. The rectangle keeps the
        // card's size from the list but starts at the origin, so the row's scroll position doesn't
        // matter.
        const QString painted = testing::PaintedText::of(
            [&](QPainter& p) {
                QStyleOptionViewItem option;
                option.initFrom(list->viewport());
                option.widget = list;
                option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
                list->itemDelegate()->paint(&p, option, index);
            },
            QSize(1000, 400));
        // What the caller wrote (the summary's text, isolated) keeps its own digits.
        const QString ours = QString(painted).remove(
            QRegularExpression(QStringLiteral("\u2068.*\u2069"), QRegularExpression::DotMatchesEverythingOption));
        // The removal above is greedy: everything from the first U+2068 to the last U+2069 goes,
        // line breaks included. Counting what remains keeps the loop from passing on a card that
        // painted no numbers.
        int digits = 0;
        for (const QChar c : ours) {
            if (!c.isDigit())
                continue;
            ++digits;
            // The subtraction is done in int, so a digit below the expected block gives a negative
            // number: a Latin 3 against the Arabic-Indic zero is 51 - 1632 = -1581 and fails.
            QVERIFY2(c.unicode() - zero.unicode() >= 0 && c.unicode() - zero.unicode() <= 9, qPrintable(painted));
        }
        // The time of day and the length at least.
        QVERIFY2(digits >= 6, qPrintable(painted));
    }

    void createMeetingRunsOnceAtATime()
    {
        CallHistoryScreen* screen = open();
        QVERIFY(loaded(screen));
        server_.clearJournal();
        auto* entry = screen->findChild<QWidget*>(QStringLiteral("createMeeting"));
        QTest::mouseClick(entry, Qt::LeftButton);
        // Comes while the first request is still unanswered; the count of one POST below shows
        // that it started nothing.
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(w_->settle([screen] { return ModalOverlay::topmost(screen) != nullptr; }));
        QCOMPARE(w_->requests(QStringLiteral("/voice/rooms/temporary"), QStringLiteral("POST")), 1);
        QVERIFY(!screen->isTemporaryRoomRunning());
        auto* copy = ModalOverlay::topmost(screen)->findChild<QPushButton*>(QStringLiteral("roomCopy"));
        QVERIFY(copy);
        copy->click();
        QCOMPARE(w_->copied.size(), 1);
        QVERIFY(w_->copied.first().contains(QStringLiteral("/room/")));
        QCOMPARE(w_->barText(), QStringLiteral("Link copied"));
        // Share closes the sheet and waits a moment before the system sheet.
        ModalOverlay::topmost(screen)->findChild<QPushButton*>(QStringLiteral("roomShare"))->click();
        // Checked before the clock moves: the click alone must not share anything yet.
        QVERIFY(w_->sharedTexts.isEmpty());
        // The delay runs on the world's clock, so the test moves it forward by hand and doesn't
        // wait in real time.
        w_->clock.advance(std::chrono::milliseconds(250));
        // Also shows that sharing and copying hand out the same link.
        QCOMPARE(w_->sharedTexts, w_->copied);
    }

    void personalRoomRetryAfterAFailedFirstLoad()
    {
        // An answer whose code is not a text fails the load and is not kept.
        server_.scriptAnswer(
            QStringLiteral("/voice/rooms/my"), 200,
            QJsonObject{{QStringLiteral("code"), 5}, {QStringLiteral("link"), QStringLiteral("http://x")}});
        CallHistoryScreen* screen = open();
        // roomLoaded turns true after a failed load as well, so it marks the end of the attempt,
        // not its success.
        QVERIFY(w_->settle([screen] { return screen->roomLoaded(); }));
        QVERIFY(!screen->personalRoom());
        QVERIFY(!w_->cache->getPersonalRoom());
        // Without this the retry would get the scripted answer again and fail the same way.
        server_.clearScripts();
        auto* retry = screen->findChild<QPushButton*>(QStringLiteral("roomRetry"));
        QVERIFY(retry);
        retry->click();
        QVERIFY(w_->settle([screen] { return screen->personalRoom().has_value(); }));
        auto* enter = screen->findChild<QPushButton*>(QStringLiteral("roomEnter"));
        QVERIFY(enter);
        enter->click();
        // Entering uses the code of the room that the retry loaded, passed as publicCode and not
        // as room.
        QCOMPARE(w_->navigator.pushed.value(0),
                 QStringLiteral("/dashboard/voice?publicCode=") + screen->personalRoom()->code);
    }
};

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CallHistoryScreenTest)
#include "call_history_screen_test.moc"
