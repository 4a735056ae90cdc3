/*
 * Drives a whole calendar page in a real window, by mouse clicks and direct calls, and checks
 * three sides of each action: what the page shows, what the local store holds and which requests
 * the server journalled. One server process serves the whole run, while the user's world, the host
 * window and the journal start afresh for each test. Tests usually put their data on the server
 * first, then create the page with open() and poll until its asynchronous load arrives. The clock
 * stands at a fixed morning in a zone three hours ahead of UTC, so expected dates and times are
 * written out as constants. A test that asserts on requests clears the journal once the traffic it
 * doesn't care about has finished.
 */
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/calendar/calendar_test_support.h"
#include "app/features/calendar/data/calendar_server_calls.h"
#include "app/features/calendar/presentation/calendar_day_model.h"
#include "app/features/calendar/presentation/calendar_event_delegate.h"
#include "app/features/calendar/presentation/calendar_screen.h"
#include "app/features/calendar/presentation/contact_picker_sheet.h"
#include "app/features/calendar/presentation/event_edit_screen.h"
#include "app/features/calendar/presentation/month_grid_view.h"
#include "app/features/notes/notes_module.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <ctime>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Gives an empty string while no bar is up, so a test can poll this with QTRY_COMPARE or
// startsWith from before the bar appears without checking for null.
QString screenBarText(QWidget* anchor)
{
    TransientBar* bar = TransientBar::current(anchor);
    return bar ? bar->text() : QString();
}

// The newest of the page's buttons of that name (a replaced row waits to be deleted).
QAbstractButton* shownButton(QWidget* within, const char* name)
{
    const QList<QAbstractButton*> buttons = within->findChildren<QAbstractButton*>(name);
    // Rebuilding the invitation rows leaves the old buttons in the tree until their deferred
    // deletion runs, so one name can match twice. A pointer fetched before a click may therefore
    // be the replaced button; callers look it up again after each change.
    return buttons.isEmpty() ? nullptr : buttons.last();
}

QJsonObject screenJson(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The rows and columns of `area` in `image` holding pixels near `ink`: their bounds, or an empty
// rectangle when there are none.
QRect inkBounds(const QImage& image, const QRect& area, const QColor& ink)
{
    // A default QRect is null, and uniting a null rectangle with another gives the other one. The
    // first matching pixel thus sets the bounds and the origin is not dragged in.
    QRect bounds;
    // QRect's right() and bottom() are the last column and row inside the rectangle, hence the
    // inclusive comparisons. An empty area runs no iteration. The area has to lie inside the
    // image, because pixelColor() has no valid colour to give outside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, so the softened edges of
            // glyphs count as ink too. For black ink, a grey of 39 per channel sums to 117 and
            // counts, while 40 per channel sums to 120 and does not.
            if (std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green()) + std::abs(p.blue() - ink.blue())
                < 120)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

}  // namespace

// The calendar page against the dev server, as a user in a zone three hours ahead of UTC meets it.
class CalendarScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Holds the repository, local store, clock and signed-in user of one test. The page borrows
    // raw pointers into it, so it has to outlive host_; being declared before host_, it is also
    // destroyed after it.
    std::unique_ptr<CalendarWorld> w_;
    std::unique_ptr<QWidget> host_;
    QTemporaryDir temp_;
    // Counts the page's calls to refreshBadges. Tests use it to tell a reply that went through
    // (one call) from one that failed (none).
    int badgeRefreshes_ = 0;
    ReplayingMicrophone* microphone_ = nullptr;
    ClockReplyPlayer* player_ = nullptr;

    // Builds the page as a child of host_, which owns it. The language argument reaches just the
    // voice instructions; the UI language comes from the LocalizationScope on host_, and a test
    // that wants another one sets it before calling this. The first load may still be running on
    // return, so callers poll for their rows.
    CalendarScreen* open(std::optional<QString> eventId = std::nullopt, const QString& language = "en")
    {
        CalendarScreen::Services s;
        s.repository = w_->repo.get();
        s.server = std::make_shared<CalendarServerCalls>(*w_->dio);
        s.clock = w_->clock.get();
        const QString me = w_->me.userId;
        s.currentUserId = [me]() -> std::optional<QString> { return me; };
        s.refreshBadges = [this] { ++badgeRefreshes_; };
        s.eventId = std::move(eventId);
        const QString token = w_->me.accessToken;
        // The coroutine reads the token through the lambda object, not from a copy in its own
        // frame. The std::function kept in the services must therefore live as long as a call is
        // running.
        s.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        Clock* clock = w_->clock.get();
        s.makeMicrophone = [this, clock]() -> std::unique_ptr<PcmMicrophone> {
            auto made = std::make_unique<ReplayingMicrophone>(*clock);
            microphone_ = made.get();
            return made;
        };
        s.makePlayer = [this, clock]() -> std::unique_ptr<ReplyPlayer> {
            auto made = std::make_unique<ClockReplyPlayer>(*clock);
            player_ = made.get();
            return made;
        };
        // The dev server is both the voice proxy and the origin of room links, which is why tests
        // expect a new meeting's description to start with this address followed by "/room/".
        s.publicWebBaseUrl = server_.baseUrl();
        s.tempFiles = PrivateTempFiles(temp_.path());
        s.voiceLanguage = language;
        auto* screen = new CalendarScreen(std::move(s), host_.get());
        host_->layout()->addWidget(screen);
        host_->show();
        // Delivers the pending show and layout events, so that the widgets have their real
        // positions before a test clicks at coordinates.
        QCoreApplication::processEvents();
        return screen;
    }
    // Lets the page's detached calls finish: their answers and the drains they start.
    void pump(int ms = 300)
    {
        // The fixed wait gives detached calls time to begin, and settle() then sees them finish.
        // It suits tests that must show something does not happen, where there is no condition to
        // poll for. A failing QVERIFY here marks the test failed but returns just from this
        // helper, so the caller runs on.
        QTest::qWait(ms);
        QVERIFY(w_->settle());
    }
    QJsonArray calls(const QString& method, const QString& path)
    {
        QJsonArray out;
        // The path must be equal, not merely a prefix: counting POSTs to "/calendar" leaves out
        // those to "/calendar/touch". Entries keep the journal's order, so last() is the latest
        // matching request.
        for (const QJsonValue& entry : server_.journal(path))
            if (entry.toObject().value("method").toString() == method && entry.toObject().value("path") == path)
                out.append(entry);
        return out;
    }
    // Clicks the centre of one part of a card, the part being named by a pointer to a rectangle
    // member of the delegate's geometry. The row must already be in the model, so callers wait for
    // rowCount() first.
    void clickCard(CalendarScreen* screen, int row, QRect CalendarEventDelegate::Geometry::*part)
    {
        const QModelIndex index = screen->dayModel()->index(row);
        const QRect rect = screen->dayList()->visualRect(index);
        // Asks the delegate for the geometry instead of repeating its numbers, so a change of card
        // layout needs no change here. The direction is fixed to left to right: on an Arabic page
        // a mirrored part would be missed, and the test that runs in Arabic clicks the card
        // itself.
        const auto g = screen->delegate()->geometry(rect, screen->dayModel()->eventAt(row), Qt::LeftToRight);
        QTest::mouseClick(screen->dayList()->viewport(), Qt::LeftButton, {}, (g.*part).center());
    }
    QString createOnServer(const QJsonObject& event)
    {
        // Goes straight to the server with the user's token, past the page and the repository.
        // Called before open(), it makes the event part of the page's first load. The request is
        // journalled like any other, so a test counting POSTs to "/calendar" must allow for it. A
        // failed creation gives an empty id.
        const QJsonObject made =
            server_.request("POST", "/calendar", event, {{"Authorization", "Bearer " + w_->me.accessToken.toUtf8()}})
                .json();
        return made.value("id").toString();
    }

private slots:
    void initTestCase()
    {
        // POSIX zone names have their sign reversed: "Etc/GMT-3" is three hours ahead of UTC, so
        // 06:05 UTC reads 09:05 local. tzset() makes the C library take up the new value, and both
        // have to run before the first local time is computed.
        qputenv("TZ", "Etc/GMT-3");
        tzset();
        QVERIFY(temp_.isValid());
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }
    void init()
    {
        // 09:05 local on 3 March 2026.
        w_ = std::make_unique<CalendarWorld>(server_, std::nullopt, Instant::fromUtc(2026, 3, 3, 6, 5));
        // The size decides where cards and wrapped texts fall, so tests that measure pixels or
        // swipe across a card depend on it; one test resizes the host for the editor.
        host_ = std::make_unique<QWidget>();
        host_->resize(760, 900);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        // Theme and locale hang on the host, where the page looks them up through its parents.
        // They must be in place before open(), or the page would be built without them. Tests
        // change the language by finding this scope among the host's children.
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        badgeRefreshes_ = 0;
        // Comes last so that whatever the set-up itself requested is not counted by the test.
        server_.clearJournal();
    }
    void cleanup()
    {
        // The page goes first, because it holds plain pointers to the repository and the clock
        // inside w_. In the opposite order its destructor would run against freed objects.
        host_.reset();
        w_.reset();
    }

    // Follows a new meeting from the button to the server: the room is made when the editor opens,
    // the event is stored locally on save, and one POST confirms it afterwards.
    void aNewMeetingCreatesItsRoomAndIsSentOnce()
    {
        CalendarScreen* screen = open();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->emptyLabel()->text(), QStringLiteral("No events"));
        QTest::mouseClick(screen->newEventButton(), Qt::LeftButton);
        EventEditScreen* editor = screen->editor();
        QVERIFY(editor);
        QCOMPARE(editor->type(), QStringLiteral("CALL"));
        // The default start is the next full hour and the default length one hour: at 09:05 this
        // gives 10:00 to 11:00.
        QCOMPARE(editor->startTime(), QTime(10, 0));
        QCOMPARE(*editor->endTime(), QTime(11, 0));
        // The room comes at once, titled "Meeting" while the title is empty.
        QTRY_VERIFY(editor->meetingLink().has_value());
        QCOMPARE(calls("POST", "/voice/rooms/public").size(), 1);
        QCOMPARE(calls("POST", "/voice/rooms/public").at(0).toObject().value("body").toObject().value("title"),
                 QJsonValue("Meeting"));
        QCOMPARE(editor->locationField()->text(), *editor->meetingLink());
        QVERIFY(editor->joinButton()->isVisibleTo(editor));
        // Switching the type away and back creates no second room.
        editor->setType("EVENT");
        editor->setType("CALL");
        QCOMPARE(calls("POST", "/voice/rooms/public").size(), 1);

        // The creation is held on its way, so the card shows what the server has not confirmed yet.
        server_.delay("/calendar", 400, 1, "POST");
        editor->titleField()->setText("Standup");
        // save() completes once the event is stored locally, not when the server has it. With the
        // POST held for 400 ms, the card below can still be caught with localPending set.
        QVERIFY(w_->wait(editor->save()));
        QTRY_VERIFY(!screen->editor());
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        // Taken by value, because the model replaces its entry as soon as the server's answer
        // lands.
        const CalendarEventEntity stored = screen->dayModel()->eventAt(0);
        QVERIFY(stored.localPending);
        QCOMPARE(*stored.displayTime, QStringLiteral("03.03 10:00"));
        // The time chosen in the editor is local: 10:00 in a zone three hours ahead is stored as
        // 07:00 UTC, while displayTime keeps the local reading.
        QCOMPARE(stored.startAt.toUtc(), Instant::fromUtc(2026, 3, 3, 7, 0));
        QVERIFY(w_->local->getById(stored.id)->description->startsWith(server_.baseUrl().toString() + "/room/"));

        // Lets the delayed POST arrive. The count after it shows that the pending event was sent
        // one time and not again by a later drain.
        QVERIFY(w_->settle());
        QTRY_VERIFY(!screen->dayModel()->eventAt(0).localPending);
        QCOMPARE(calls("POST", "/calendar").size(), 1);
    }

    // Sets up a conflict by changing the event on the server behind the page's back, then settles
    // it with "keep mine" and checks that the overwrite names the server's newest version.
    void anEventTouchedElsewhereWaitsForTheUser()
    {
        const QString id = createOnServer(screenJson(R"({"title":"Plan","startAt":"2026-03-03T08:00:00Z"})"));
        // "ru" concerns the voice instructions alone. The page keeps the scope's English, so the
        // banner text below is compared in English.
        CalendarScreen* screen = open("", "ru");
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        w_->control("POST", "/calendar/touch", {{"id", id}, {"title", "Plan (server)"}});
        // The second touch moves the event's version on once more and returns its stamp. That
        // stamp is the latest one on the server, and the one the final PATCH has to quote.
        const QString stamp = w_->control("POST", "/calendar/touch", {{"id", id}}).value("updatedAt").toString();
        QVERIFY(!stamp.isEmpty());

        // Opens the copy the page loaded before the touches, so the save is based on an outdated
        // version and the server refuses to apply it silently.
        screen->openEditor(screen->dayModel()->eventAt(0));
        EventEditScreen* editor = screen->editor();
        QVERIFY(editor->canEdit());  // a stored event is the user's own
        editor->titleField()->setText("Plan (mine)");
        QVERIFY(w_->wait(editor->save()));
        QVERIFY(w_->drain());
        QTRY_COMPARE(screen->conflictCount(), 1);
        QVERIFY(screen->conflictBanner()->isVisibleTo(screen));
        QCOMPARE(screen->conflictBannerText()->text(), QStringLiteral("1 event awaits your decision"));
        // Polled separately from the count: the page watches the events and the number of
        // conflicts through two subscriptions, and one may deliver before the other.
        QTRY_VERIFY(screen->dayModel()->eventAt(0).conflictedWith.has_value());

        // Drops the refused PATCH from the journal, so the one found after the dialog is the
        // user's decision.
        server_.clearJournal();
        clickCard(screen, 0, &CalendarEventDelegate::Geometry::mark);
        ConflictResolutionDialog* dialog = nullptr;
        // The cast gives null for any other overlay, so this polls until the dialog itself is on
        // top. The extra parentheses let the assignment pass through the macro as one expression.
        QTRY_VERIFY((dialog = qobject_cast<ConflictResolutionDialog*>(ModalOverlay::topmost(host_.get()))));
        QTest::mouseClick(dialog->keepMineButton(), Qt::LeftButton);
        QVERIFY(w_->settle());
        QTRY_VERIFY(!calls("PATCH", "/calendar/" + id).isEmpty());
        const QJsonObject body = calls("PATCH", "/calendar/" + id).last().toObject().value("body").toObject();
        QCOMPARE(body.value("title").toString(), QStringLiteral("Plan (mine)"));
        // Compared as instants, since the same moment may be written with a different number of
        // fraction digits.
        QCOMPARE(Instant::parse(body.value("expectedUpdatedAt").toString()), Instant::parse(stamp));
        QTRY_COMPARE(screen->conflictCount(), 0);
        QVERIFY(!screen->conflictBanner()->isVisibleTo(screen));
    }

    // Runs the same completion for a one-off task and for a daily one. The server needs the day to
    // know which occurrence of a repeating task is done, whereas a one-off has nothing to tell
    // apart.
    void completingATaskNamesTheOccurrenceOnlyWhenItRepeats_data()
    {
        QTest::addColumn<bool>("recurring");
        QTest::newRow("once") << false;
        QTest::newRow("daily") << true;
    }
    void completingATaskNamesTheOccurrenceOnlyWhenItRepeats()
    {
        QFETCH(bool, recurring);
        QJsonObject task{{"title", "Water plants"}, {"due", "2026-03-03T12:00:00Z"}};
        if (recurring)
            task.insert("recurrence", QJsonObject{{"frequency", "daily"}, {"interval", 1}});
        QVERIFY(w_->value(w_->taskRemote().create(task)));
        CalendarScreen* screen = open();
        // The task is due at 12:00 UTC, 15:00 local on 3 March, so it falls on the day selected at
        // start and shows without any navigation.
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        const CalendarEventEntity occurrence = screen->dayModel()->eventAt(0);
        QVERIFY(occurrence.id.startsWith("task:"));
        // The occurrence's id has the task's id between a leading "task" and a last field;
        // sections 1 to -2 drop both ends. "task:a:b" gives "a".
        const QString taskId = occurrence.id.section(':', 1, -2);
        clickCard(screen, 0, &CalendarEventDelegate::Geometry::done);
        QTRY_COMPARE(screenBarText(screen), QStringLiteral("Task completed"));
        const QJsonArray posts = calls("POST", "/tasks/" + taskId + "/status");
        QCOMPARE(posts.size(), 1);
        QJsonObject expected{{"status", "done"}};
        if (recurring)
            expected.insert("occurrenceDate", "2026-03-03");
        // The whole body is compared, so an occurrenceDate sent for a one-off task fails the test
        // just as a missing one does for the daily task. The day is the local one, without a time.
        QCOMPARE(posts.at(0).toObject().value("body").toObject(), expected);
        // The daily task leaves the list as well: its occurrence on the selected day is done,
        // whatever follows on later days.
        QTRY_COMPARE(screen->dayModel()->rowCount(), 0);
    }

    void theTaskSheetCompletesAtOnceButAsksBeforeDeleting()
    {
        QVERIFY(w_->value(w_->taskRemote().create({{"title", "Call mum"}, {"due", "2026-03-03T12:00:00Z"}})));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        clickCard(screen, 0, &CalendarEventDelegate::Geometry::title);
        BottomSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<BottomSheet*>(ModalOverlay::topmost(host_.get()))));
        QCOMPARE(sheet->findChild<QLabel*>("calendarTaskSheetTitle")->text(), QStringLiteral("Call mum"));
        // The page wraps the date in direction marks so that it keeps its order in right-to-left
        // text; the expected string is built with the same helper. 12:00 UTC is 15:00 here.
        QCOMPARE(sheet->findChild<QLabel*>("calendarTaskSheetWhen")->text(),
                 leftToRightRun(QStringLiteral("03.03.2026 15:00")));
        QTest::mouseClick(sheet->findChild<QAbstractButton*>("calendarTaskSheet_delete"), Qt::LeftButton);
        ConfirmationDialog* ask = nullptr;
        // The sheet and the question are both overlays on the host. Casting the topmost one to
        // ConfirmationDialog waits for the sheet to give way and proves that nothing was deleted
        // without asking.
        QTRY_VERIFY((ask = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(host_.get()))));
        QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(screenBarText(screen), QStringLiteral("Task deleted"));
        QTRY_COMPARE(screen->dayModel()->rowCount(), 0);
    }

    // Swipes the same card twice. The first deletion is refused by the server and the card must
    // return; the second one succeeds and the card must stay away.
    void aTouchpadSwipeDeletesATaskWithoutAsking()
    {
        const std::optional<QJsonObject> task =
            w_->value(w_->taskRemote().create({{"title", "Pay rent"}, {"due", "2026-03-03T12:00:00Z"}}));
        QVERIFY(task);
        const QString taskId = task->value("id").toString();
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        // Twelve events of 40 pixels add up to 480 pixels of sideways travel, which the page sums
        // per card until it counts as a swipe. The card's position is read anew on each call,
        // because the list was rebuilt after the failed attempt.
        const auto swipeFirstCard = [screen] {
            QWidget* viewport = screen->dayList()->viewport();
            const QPointF at = screen->dayList()->visualRect(screen->dayModel()->index(0)).center();
            for (int step = 0; step < 12; ++step) {
                // The pixel delta and the ScrollUpdate phase mark this as a touchpad's scroll. A
                // mouse wheel usually reports just the angle delta and no phase.
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(-40, 0), QPoint(-120, 0), Qt::NoButton,
                                  Qt::NoModifier, Qt::ScrollUpdate, false);
                // sendEvent() handles each event before it returns, so the whole gesture has taken
                // effect when the lambda ends.
                QCoreApplication::sendEvent(viewport, &wheel);
            }
        };
        // The scripted error is used up by one DELETE, so the second swipe meets the server's
        // normal answer.
        server_.scriptAnswer("/tasks/" + taskId, 500, QJsonObject{{"message", "locked"}}, 1, "DELETE");
        swipeFirstCard();
        QTRY_VERIFY(screenBarText(screen).startsWith("Failed to delete: "));
        QCOMPARE(screen->dayModel()->rowCount(), 1);   // back in its place
        QVERIFY(!ModalOverlay::topmost(host_.get()));  // no question asked

        swipeFirstCard();
        // Checked without polling: the card leaves the list with the gesture itself, before the
        // server has answered.
        QCOMPARE(screen->dayModel()->rowCount(), 0);
        // Two in total, the refused request and the repeated one. Waiting for the second before
        // pump() makes sure that its answer and the refresh after it are covered by the last
        // check.
        QTRY_COMPARE(calls("DELETE", "/tasks/" + taskId).size(), 2);
        pump();
        QCOMPARE(screen->dayModel()->rowCount(), 0);
    }

    // Accepts another user's invitation and checks the order of the requests that follow. The
    // reply must reach the server before the calendar is fetched, or the accepted event would be
    // missing from the answer.
    void acceptingAnInvitationRefreshesInOrder()
    {
        // A second account is needed because an event becomes an invitation for the people in its
        // contactIds, not for the one who created it.
        const DevServer::Tokens organiser =
            server_.mintTokens({}, {{"username", "kirill"}, {"firstName", "Kirill"}, {"lastName", "Zaytsev"}});
        server_.request(
            "POST", "/calendar",
            {{"title", "Review"}, {"startAt", "2026-03-05T12:00:00Z"}, {"contactIds", QJsonArray{w_->me.userId}}},
            {{"Authorization", "Bearer " + organiser.accessToken.toUtf8()}});
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->invites().size(), 1);
        QVERIFY(screen->invitesBlock()->isVisibleTo(screen));
        QCOMPARE(screen->invitesHeading()->text(), QStringLiteral("Invitations (1)"));
        const auto* subtitle = screen->invitesBlock()->findChild<QLabel*>("calendarInviteSubtitle");
        // The direction marks around the name and the time are removed before comparing. 12:00 UTC
        // on the 5th is shown as 15:00.
        QCOMPARE(withoutBidiControls(subtitle->text()), QStringLiteral("Kirill Zaytsev · 05.03 15:00"));
        // The page's opening requests have to be over before the journal is cleared. A late GET
        // from the first load would otherwise appear among the requests whose order is checked.
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(w_->settle());
        server_.clearJournal();

        // Fetched again after the click instead of reusing this pointer, because the row may have
        // been rebuilt with its buttons disabled.
        auto* accept = shownButton(screen->invitesBlock(), "calendarInvite_accept");
        QTest::mouseClick(accept, Qt::LeftButton);
        // While the reply runs its buttons wait.
        QVERIFY(!shownButton(screen->invitesBlock(), "calendarInvite_accept")->isEnabled());
        QTRY_COMPARE(badgeRefreshes_, 1);
        // The answered invitation leaves the strip, and its event comes into the calendar.
        QTRY_VERIFY(screen->invites().isEmpty());
        QVERIFY(!screen->invitesBlock()->isVisibleTo(screen));
        QStringList order;
        for (const QJsonValue& entry : server_.journal()) {
            const QJsonObject e = entry.toObject();
            order << e.value("method").toString() + " " + e.value("path").toString();
        }
        // Guards the indexed reads below and prints the journal on failure. Requests after the
        // third are left open, since further refreshes do not matter here.
        QVERIFY2(order.size() >= 3, qPrintable(order.join(", ")));
        QVERIFY(order.at(0).startsWith("PATCH /calendar/invites/"));
        QVERIFY(order.at(0).endsWith("/accept"));
        QCOMPARE(order.mid(1, 2), QStringList({"GET /calendar", "GET /calendar/invites"}));
        QCOMPARE(server_.journal().at(0).toObject().value("body").toObject(), QJsonObject());
        // Looks in the local store, not at the page: the event is on 5 March, while the page lists
        // 3 March. It is polled, because the refresh writes to the store after its GET has been
        // journalled.
        const auto accepted = [this] {
            for (const CalendarEventEntity& event : w_->local->getAll())
                if (event.title == QLatin1String("Review"))
                    return true;
            return false;
        };
        QTRY_VERIFY(accepted());
    }

    void aFailedReplyShowsABar()
    {
        const DevServer::Tokens organiser = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}});
        server_.request(
            "POST", "/calendar",
            {{"title", "Lunch"}, {"startAt", "2026-03-05T12:00:00Z"}, {"contactIds", QJsonArray{w_->me.userId}}},
            {{"Authorization", "Bearer " + organiser.accessToken.toUtf8()}});
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->invites().size(), 1);
        const QString id = screen->invites().first().value("id").toString();
        // The failure is scripted for this invitation's decline path, so loading the invitations
        // still works.
        server_.scriptAnswer("/calendar/invites/" + id + "/decline", 500, QJsonObject{{"message", "boom"}});
        QTest::mouseClick(shownButton(screen->invitesBlock(), "calendarInvite_decline"), Qt::LeftButton);
        QTRY_VERIFY(screenBarText(screen).startsWith("Error: "));
        // A refused reply changes nothing on the server, so the badges are not counted again. The
        // bar is awaited first, so the reply is known to have ended by now.
        QCOMPARE(badgeRefreshes_, 0);
        // Polled, as the buttons stay disabled until the running reply is cleared. They must come
        // back so that the user can try again.
        QTRY_VERIFY(shownButton(screen->invitesBlock(), "calendarInvite_decline")->isEnabled());
    }

    // Browsing months moves the grid and its title but leaves the selected day and its cards
    // alone.
    void monthsNavigateWithTheSelectedDayKept()
    {
        createOnServer(
            screenJson(R"({"title":"Late","startAt":"2026-03-03T20:30:00Z","endAt":"2026-03-03T21:30:00Z"})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->events().size(), 1);
        // 23:30 local on the 3rd, today: listed today with both times.
        QCOMPARE(screen->dayModel()->rowCount(), 1);
        QVERIFY(screen->grid()->hasDot(QDate(2026, 3, 3)));
        QCOMPARE(screen->monthTitle()->text(), QStringLiteral("March 2026"));
        // 1 March 2026 is a Sunday, the last column of a week that starts on Monday. Six leading
        // cells and 31 days make 37 cells, which need six rows.
        QCOMPARE(screen->grid()->rows(), 6);
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(screen->previousMonthButton(), Qt::LeftButton);
        QCOMPARE(screen->monthTitle()->text(), QStringLiteral("January 2026"));
        // The third step back crosses the turn of the year, so the year in the title has to change
        // along with the month.
        QTest::mouseClick(screen->previousMonthButton(), Qt::LeftButton);
        QCOMPARE(screen->monthTitle()->text(), QStringLiteral("December 2025"));
        QCOMPARE(screen->selectedDay(), QDate(2026, 3, 3));
    }

    // Folded, the grid keeps the selected day's week (its days of the month before too), with its
    // dots, and a click there selects; in a month without the selected day it keeps the first week.
    void aFoldedMonthKeepsTheSelectedWeek()
    {
        // 5 March is in the week of the selected 3 March, 23 February in the one before. The
        // second event checks that dots also appear on days of the neighbouring month.
        createOnServer(screenJson(R"({"title":"Sync","startAt":"2026-03-05T07:00:00Z"})"));
        createOnServer(screenJson(R"({"title":"Old","startAt":"2026-02-23T07:00:00Z"})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->events().size(), 2);
        QTest::mouseClick(screen->titleToggle(), Qt::LeftButton);
        MonthGridView* grid = screen->grid();
        QVERIFY(!screen->isGridExpanded());
        QVERIFY(grid->isVisibleTo(screen));
        QCOMPARE(grid->rows(), 1);
        // 3 March is a Tuesday, so its week begins on Monday the 2nd and ends on Sunday the 8th.
        // The 9th has no cell, which cellOf() reports as an empty rectangle.
        QCOMPARE(*grid->weekShown(), QDate(2026, 3, 2));
        QVERIFY(!grid->cellOf(QDate(2026, 3, 8)).isEmpty());
        QVERIFY(grid->cellOf(QDate(2026, 3, 9)).isEmpty());
        QVERIFY(grid->hasDot(QDate(2026, 3, 5)));
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellOf(QDate(2026, 3, 5)).center());
        QCOMPARE(screen->selectedDay(), QDate(2026, 3, 5));
        QCOMPARE(screen->dayModel()->rowCount(), 1);
        QCOMPARE(*grid->weekShown(), QDate(2026, 3, 2));

        // The week of 2 March begins in February: its days of the month before are in it.
        screen->selectDay(QDate(2026, 3, 1));
        // Unfolds and folds again, leaving the grid folded with its week taken from the new
        // selection. 1 March is a Sunday, so its week runs from 23 February.
        screen->toggleGrid();
        screen->toggleGrid();
        QCOMPARE(*grid->weekShown(), QDate(2026, 2, 23));
        QVERIFY(grid->hasDot(QDate(2026, 2, 23)));
        screen->showNextMonth();
        // April does not hold the selected day, so its first week is shown. 1 April is a Wednesday
        // and the Monday before it is 30 March.
        QCOMPARE(*grid->weekShown(), QDate(2026, 3, 30));
        QTest::mouseClick(screen->titleToggle(), Qt::LeftButton);
        QVERIFY(!grid->weekShown());
        // Unfolded, April has two leading cells and 30 days: 32 cells in five rows.
        QCOMPARE(grid->rows(), 5);
    }

    // A weekly event is listed, and dotted, on every week's day from its start on; opening it there
    // opens the event itself.
    void aWeeklyEventIsOnEveryWeek()
    {
        createOnServer(screenJson(
            R"({"title":"Standup","startAt":"2026-03-03T06:00:00Z","recurrence":{"frequency":"weekly","interval":1}})"));
        CalendarScreen* screen = open();
        // The series stays one stored event; its repetitions are worked out for the grid and the
        // day list and do not add entries here.
        QTRY_COMPARE(screen->events().size(), 1);
        for (const QDate day : {QDate(2026, 3, 3), QDate(2026, 3, 10), QDate(2026, 3, 31)})
            QVERIFY2(screen->grid()->hasDot(day), qPrintable(day.toString()));
        QVERIFY(!screen->grid()->hasDot(QDate(2026, 3, 4)));
        screen->selectDay(QDate(2026, 3, 17));
        QCOMPARE(screen->dayModel()->rowCount(), 1);
        QCOMPARE(screen->dayModel()->eventAt(0).title, QStringLiteral("Standup"));
        // Moves the grid to April while 17 March stays selected, so the card clicked below is
        // still that day's. 7 April is five weeks after the start.
        screen->showNextMonth();
        QVERIFY(screen->grid()->hasDot(QDate(2026, 4, 7)));
        clickCard(screen, 0, &CalendarEventDelegate::Geometry::card);
        QTRY_VERIFY(screen->editor());
        QCOMPARE(screen->editor()->titleField()->text(), QStringLiteral("Standup"));
    }

    // The month, a day's cards and the invitations write their numbers in the same digits: the
    // reader's, Arabic-Indic in Arabic, where the cards and invitations kept Latin ones.
    void theMonthCardsAndInvitationsShareTheirDigits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("cardTimes");
        QTest::addColumn<QString>("inviteTime");
        QTest::newRow("en") << "en"
                            << "2026"
                            << "3"
                            << "12:00 – 13:00"
                            << "05.03 15:00";
        // Russian is a second left-to-right case with Latin digits, next to the two languages that
        // have digits of their own.
        QTest::newRow("ru") << "ru"
                            << "2026"
                            << "3"
                            << "12:00 – 13:00"
                            << "05.03 15:00";
        QTest::newRow("ar") << "ar" << QString::fromUtf8("\u0662\u0660\u0662\u0666") << QString::fromUtf8("\u0663")
                            << QString::fromUtf8("١٢:٠٠ – ١٣:٠٠") << QString::fromUtf8("٠٥.٠٣ ١٥:٠٠");
        // Persian digits are different characters from the Arabic-Indic ones, although both
        // languages run right to left. This row fails if the digits are chosen by direction
        // instead of by language.
        QTest::newRow("fa") << "fa" << QString::fromUtf8("\u06f2\u06f0\u06f2\u06f6") << QString::fromUtf8("\u06f3")
                            << QString::fromUtf8("۱۲:۰۰ – ۱۳:۰۰") << QString::fromUtf8("۰۵.۰۳ ۱۵:۰۰");
    }
    void theMonthCardsAndInvitationsShareTheirDigits()
    {
        QFETCH(QString, language);
        QFETCH(QString, year);
        QFETCH(QString, day);
        QFETCH(QString, cardTimes);
        QFETCH(QString, inviteTime);
        host_->findChild<LocalizationScope*>()->setLocale(language);
        createOnServer(
            screenJson(R"({"title":"Review","startAt":"2026-03-03T09:00:00Z","endAt":"2026-03-03T10:00:00Z"})"));
        const DevServer::Tokens organiser = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}});
        server_.request(
            "POST", "/calendar",
            {{"title", "Lunch"}, {"startAt", "2026-03-05T12:00:00Z"}, {"contactIds", QJsonArray{w_->me.userId}}},
            {{"Authorization", "Bearer " + organiser.accessToken.toUtf8()}});
        CalendarScreen* screen = open();
        QTRY_VERIFY(screen->monthTitle()->text().endsWith(year));
        QCOMPARE(screen->grid()->dayText(3), day);
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        QListView* list = screen->dayList();
        // Records the text the delegate draws instead of reading pixels, which allows comparing
        // characters without depending on fonts. The option is filled by hand, as the view would
        // fill it: palette, font and direction from the viewport, then the card's rectangle.
        const QString painted = PaintedText::of([&](QPainter& painter) {
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.widget = list;
            option.rect = list->visualRect(screen->dayModel()->index(0));
            screen->delegate()->paint(&painter, option, screen->dayModel()->index(0));
        });
        // The times are drawn in several runs (a line each, the digits in the face that has them):
        // their digits and colons, in order, are the times'.
        const auto clockMarks = [](const QString& text) {
            // Keeps digits and colons in drawing order, so "12:00 – 13:00" becomes "12:0013:00"
            // however it was split. isDigit() accepts Arabic and Persian digits as well, and the
            // title "Review" adds none.
            QString marks;
            for (const QChar c : text)
                if (c.isDigit() || c == QLatin1Char(':'))
                    marks.append(c);
            return marks;
        };
        QVERIFY2(clockMarks(painted) == clockMarks(cardTimes), qPrintable(painted));
        QTRY_COMPARE(screen->invites().size(), 1);
        auto* subtitle = screen->invitesBlock()->findChild<QLabel*>(QStringLiteral("calendarInviteSubtitle"));
        QVERIFY(subtitle);
        QVERIFY2(withoutBidiControls(subtitle->text()).endsWith(inviteTime), qPrintable(subtitle->text()));
        // The line reads in the page's direction: the organiser's Latin name starts it at the right
        // in a right-to-left language (drawn last, going left to right), at the left otherwise.
        QStringList runs = PaintedText::of([&](QPainter& painter) {
                               subtitle->render(&painter);
                           }).split(QStringLiteral(" | "), Qt::SkipEmptyParts);
        // Runs holding nothing but spaces or direction marks are dropped, because first() and
        // last() below must be text the reader can see.
        runs.removeIf([](const QString& run) { return withoutBidiControls(run).trimmed().isEmpty(); });
        QVERIFY(!runs.isEmpty());
        const bool rtl = screen->layoutDirection() == Qt::RightToLeft;
        QVERIFY2((rtl ? runs.last() : runs.first()).contains(QStringLiteral("Ann")), qPrintable(runs.join(u'|')));
    }

    // The invitation's answers say what they do in the reader's language, the "maybe" one too.
    void theInvitationsAnswersAreTitledInTheReadersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void theInvitationsAnswersAreTitledInTheReadersLanguage()
    {
        QFETCH(QString, language);
        host_->findChild<LocalizationScope*>()->setLocale(language);
        const DevServer::Tokens organiser = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}});
        server_.request(
            "POST", "/calendar",
            {{"title", "Lunch"}, {"startAt", "2026-03-05T12:00:00Z"}, {"contactIds", QJsonArray{w_->me.userId}}},
            {{"Authorization", "Bearer " + organiser.accessToken.toUtf8()}});
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->invites().size(), 1);
        // Taken from the page itself, so the expected titles are in the language the page uses.
        // Each button is compared with its own string, which also catches two answers swapped.
        const AppLocalizations* t = AppLocalizations::of(screen);
        QCOMPARE(shownButton(screen->invitesBlock(), "calendarInvite_decline")->toolTip(), t->reject());
        QCOMPARE(shownButton(screen->invitesBlock(), "calendarInvite_maybe")->toolTip(), t->calendarRsvpMaybe());
        QCOMPARE(shownButton(screen->invitesBlock(), "calendarInvite_accept")->toolTip(), t->accept());
    }

    // A card's times that wrap keep the end under the start, in a right-to-left language too, where
    // the end was pushed to the column's far edge.
    void aCardsWrappedTimesStandAsOneBlock_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void aCardsWrappedTimesStandAsOneBlock()
    {
        QFETCH(QString, language);
        host_->findChild<LocalizationScope*>()->setLocale(language);
        createOnServer(
            screenJson(R"({"title":"Review","startAt":"2026-03-03T09:00:00Z","endAt":"2026-03-03T10:00:00Z"})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        QListView* list = screen->dayList();
        const Qt::LayoutDirection direction = list->layoutDirection();
        QCOMPARE(direction, language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        // Here the page's real direction is passed, because the column of times moves to the other
        // side in Arabic and its pixels are about to be read.
        const QRect time =
            screen->delegate()
                ->geometry(list->visualRect(screen->dayModel()->index(0)), screen->dayModel()->eventAt(0), direction)
                .time;
        // The viewport's picture shares its origin with visualRect(), so the column's rectangle
        // can be used on it directly. This takes one image pixel per widget pixel, which holds at
        // a device pixel ratio of 1.
        const QImage picture = list->viewport()->grab().toImage();
        // The times are drawn in the first colour of the event kind, so looking for this ink
        // leaves out the card's background.
        const QColor ink = calendarCardKindOf(CalendarEventType::Event).from;
        const QRect all = inkBounds(picture, time, ink);
        // A single line of digits would be no taller than 14 pixels. Without this check the split
        // into halves below would cut through one line and prove nothing.
        QVERIFY2(all.height() > 14, "the times of 12:00 – 13:00 wrap in the 50 px column");
        // Each line's own ink: the start above the middle, the end below it.
        const QRect start = inkBounds(picture, QRect(time.left(), all.top(), time.width(), all.height() / 2), ink);
        // The lower half starts one row below the centre, so the halves do not overlap. With ink
        // from row 10 to 39, the start gets rows 10 to 24 and the end 25 to 39; with an odd height
        // the middle row belongs to neither.
        const QRect end = inkBounds(
            picture, QRect(time.left(), all.center().y() + 1, time.width(), all.bottom() - all.center().y()), ink);
        QVERIFY(!start.isEmpty() && !end.isEmpty());
        // The left edges are compared in both languages, as the two lines form one block wherever
        // the column stands. Three pixels allow for digits of different shapes.
        QVERIFY2(std::abs(start.left() - end.left()) <= 3,
                 qPrintable(QStringLiteral("start at %1, end at %2").arg(start.left()).arg(end.left())));
        // Pictures are saved just when the variable names a folder; the test's result does not
        // depend on it.
        if (!qEnvironmentVariableIsEmpty("ZORVA_SHOTS_DIR"))
            host_->grab().save(qEnvironmentVariable("ZORVA_SHOTS_DIR") + "/calendar_card_" + language + ".png");
    }

    // The editor's date and times read in their order and whole: a right-to-left field showed 09:00
    // as 00:09, and a text field's padding inside the fields pushed the digits out at the top.
    void theEditorsDateAndTimesReadInOrderAndWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ru") << "ru";
    }
    void theEditorsDateAndTimesReadInOrderAndWhole()
    {
        QFETCH(QString, language);
        host_->findChild<LocalizationScope*>()->setLocale(language);
        // A wider and lower window than the other tests use, giving the editor's fields a
        // different space to fit in.
        host_->resize(900, 600);
        createOnServer(
            screenJson(R"({"title":"Review","startAt":"2026-03-03T06:00:00Z","endAt":"2026-03-03T07:30:00Z"})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        clickCard(screen, 0, &CalendarEventDelegate::Geometry::card);
        QTRY_VERIFY(screen->editor());
        EventEditScreen* editor = screen->editor();
        QTRY_VERIFY(editor->isVisible());
        const QColor ink = AppColors::of(editor).textPrimary;
        const QDateTime start(QDate(2026, 3, 3), QTime(9, 0));
        // Each row names a field, the moment it must show and its format. The event runs from
        // 06:00 to 07:30 UTC, so the fields read 09:00 and, 90 minutes later, 10:30.
        const struct {
            const char* name;
            QDateTime shown;
            const char* format;
        } fields[] = {{"calendarDateField", start, "dd.MM.yyyy"},
                      {"calendarTimeField", start, "HH:mm"},
                      {"calendarEndTimeField", start.addSecs(90 * 60), "HH:mm"}};
        for (const auto& [name, shown, format] : fields) {
            auto* field = editor->findChild<QAbstractSpinBox*>(name);
            QVERIFY2(field && field->isVisible(), name);
            // A date or time field keeps its text in an inner line edit. The cursor positions and
            // the text area are measured there, not on the frame around it.
            auto* text = field->findChild<QLineEdit*>();
            QVERIFY(text);
            // Formatted with the field's own locale, so this checks the value and the format; the
            // next check makes sure that the locale's digits are the right ones.
            QCOMPARE(text->text(), field->locale().toString(shown, QString::fromLatin1(format)));
            // In the reader's digits, as the month above: Arabic-Indic in Arabic.
            const QChar firstDigit = text->text().at(0);
            // Works in both directions: Arabic must start with a digit from this range, and the
            // other languages must not.
            QCOMPARE(firstDigit >= QChar(0x0660) && firstDigit <= QChar(0x0669), language == QLatin1String("ar"));
            // The first character stands left of the last: hours before minutes, the day first.
            text->setCursorPosition(0);
            // The query answers for the current cursor position, so the cursor is moved before
            // each reading. If the text ran right to left, position 0 would lie to the right of
            // the end and the comparison would fail.
            const int first = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
            text->setCursorPosition(int(text->text().size()));
            const int last = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
            QVERIFY2(first < last,
                     qPrintable(QStringLiteral("%1: %2 drawn from %3 to %4")
                                    .arg(QLatin1String(name), text->text())
                                    .arg(first)
                                    .arg(last)));
            // Every digit whole inside the field's text area.
            const QImage picture = field->grab().toImage();
            // The line edit is a direct child of the field, so its geometry is in the coordinates
            // of the field's picture.
            const QRect area = text->geometry();
            const QRect drawn = inkBounds(picture, area, ink);
            QVERIFY2(!drawn.isEmpty(), name);
            // The comparisons are strict: ink on the first or last row of the area would mean that
            // a digit may have been cut off there.
            QVERIFY2(drawn.top() > area.top() && drawn.bottom() < area.bottom(),
                     qPrintable(QStringLiteral("%1: ink %2..%3 in %4..%5")
                                    .arg(QLatin1String(name))
                                    .arg(drawn.top())
                                    .arg(drawn.bottom())
                                    .arg(area.top())
                                    .arg(area.bottom())));
            // And centred in the field: Arabic-Indic digits, drawn in a taller fallback font, sat at
            // its top.
            const int above = drawn.top() - field->rect().top();
            // Measures the gaps against the whole field, not the text area. Ink on rows 13 to 26
            // of a field 40 pixels high leaves 13 above and 13 below; a difference of up to 3
            // passes.
            const int below = field->rect().bottom() - drawn.bottom();
            QVERIFY2(qAbs(above - below) <= 3,
                     qPrintable(QStringLiteral("%1: %2 px above the ink, %3 below")
                                    .arg(QLatin1String(name))
                                    .arg(above)
                                    .arg(below)));
        }
        if (!qEnvironmentVariableIsEmpty("ZORVA_SHOTS_DIR"))
            host_->grab().save(qEnvironmentVariable("ZORVA_SHOTS_DIR") + "/calendar_editor_" + language + ".png");
    }

    // The event runs from 23:30 on the 4th to 00:30 on the 5th, local time. It belongs to the day
    // it starts on, in the grid's dots and in the day list alike.
    void anEventOverMidnightStaysOnItsStartDay()
    {
        createOnServer(
            screenJson(R"({"title":"Late","startAt":"2026-03-04T20:30:00Z","endAt":"2026-03-04T21:30:00Z"})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->events().size(), 1);
        QVERIFY(screen->grid()->hasDot(QDate(2026, 3, 4)));
        QVERIFY(!screen->grid()->hasDot(QDate(2026, 3, 5)));
        screen->selectDay(QDate(2026, 3, 5));
        QCOMPARE(screen->dayModel()->rowCount(), 0);
        screen->selectDay(QDate(2026, 3, 4));
        QCOMPARE(screen->dayModel()->rowCount(), 1);
    }

    void theRoutesEventOpensOnce()
    {
        const QString id = createOnServer(screenJson(R"({"title":"Retro","startAt":"2026-03-03T08:00:00Z"})"));
        CalendarScreen* screen = open(id);
        // No click is needed: the page keeps the route's id until the event turns up in the store
        // and then opens the editor by itself.
        QTRY_VERIFY(screen->editor());
        QCOMPARE(screen->editor()->titleField()->text(), QStringLiteral("Retro"));
        QTest::mouseClick(screen->editor()->findChild<QAbstractButton*>("calendarEditorBack"), Qt::LeftButton);
        QTRY_VERIFY(!screen->editor());
        // Changing the month and waiting give the page further occasions to act on the route's id.
        // The editor must stay closed, or the user could not leave the event.
        screen->showNextMonth();
        pump();
        QVERIFY(!screen->editor());
    }

    // Back drops an untouched new event at once, but asks before dropping one with something typed
    // into it; "Cancel" keeps the editor with its text.
    void backAsksBeforeDroppingATypedNewEvent()
    {
        CalendarScreen* screen = open();
        QTRY_VERIFY(!screen->isLoading());
        // Looks the editor up on each call, because closing it and pressing the button again
        // creates another one. An editor must be open when this is called.
        const auto back = [screen] {
            QTest::mouseClick(screen->editor()->findChild<QAbstractButton*>("calendarEditorBack"), Qt::LeftButton);
        };
        QTest::mouseClick(screen->newEventButton(), Qt::LeftButton);
        QVERIFY(screen->editor());
        back();
        QTRY_VERIFY(!screen->editor());

        QTest::mouseClick(screen->newEventButton(), Qt::LeftButton);
        screen->editor()->titleField()->setText(QStringLiteral("Dentist"));
        back();
        ConfirmationDialog* ask = nullptr;
        QTRY_VERIFY((ask = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(screen))));
        QCOMPARE(ask->confirmButton()->text(), QStringLiteral("Discard"));
        QVERIFY(screen->editor());
        ask->cancel();
        // Gives a wrong close time to happen; right after cancel() the editor would still be there
        // in either case.
        pump();
        QVERIFY(screen->editor());
        QCOMPARE(screen->editor()->titleField()->text(), QStringLiteral("Dentist"));

        back();
        // The cancelled question may still be on top while it closes. Waiting for one that is not
        // closing keeps confirm() from reaching the old dialog.
        QTRY_VERIFY((ask = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(screen))) && !ask->isClosing());
        ask->confirm();
        QTRY_VERIFY(!screen->editor());
        // Neither the untouched event nor the discarded one was sent.
        QVERIFY(calls("POST", "/calendar").isEmpty());
    }

    // The date picker's weeks start on Monday, as the month grid's do.
    void thePickersWeekStartsOnMonday()
    {
        CalendarScreen* screen = open();
        QTRY_VERIFY(!screen->isLoading());
        QTest::mouseClick(screen->newEventButton(), Qt::LeftButton);
        auto* date = screen->editor()->findChild<QDateEdit*>("calendarDateField");
        // A date field has a calendar widget just when its popup is enabled, so this also checks
        // that the picker exists. Its first weekday would otherwise follow the locale, which in
        // English can be Sunday.
        QVERIFY(date && date->calendarWidget());
        QCOMPARE(date->calendarWidget()->firstDayOfWeek(), Qt::Monday);
    }

    // Separates the two ways a PATCH can treat a field: an explicit null clears it on the server,
    // while a key left out keeps what is there.
    void editingClearsOnlyWhatTheUserRemoved()
    {
        const QString id = createOnServer(screenJson(R"({"title":"Sync","startAt":"2026-03-03T08:00:00Z",
            "description":"Agenda","reminderAt":"2026-03-03T07:55:00Z","recurrence":{"frequency":"weekly","interval":1}})"));
        CalendarScreen* screen = open();
        QTRY_COMPARE(screen->dayModel()->rowCount(), 1);
        screen->openEditor(screen->dayModel()->eventAt(0));
        EventEditScreen* editor = screen->editor();
        // The stored reminder is 5 minutes before the start, which the editor shows as 15. The
        // save below must still not clear it.
        QCOMPARE(editor->reminderMinutes(), 15);  // 5 minutes before reopens as 15
        QCOMPARE(editor->frequency(), QStringLiteral("weekly"));
        // Blanks alone count as a removed description, so the request has to carry null and not
        // the two spaces.
        editor->descriptionField()->setPlainText("  ");
        editor->repeatBox()->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user.
        // The signal is emitted by hand so that the editor takes the change as the user's own.
        emit editor->repeatBox()->activated(0);
        server_.clearJournal();
        QVERIFY(w_->wait(editor->save()));
        QVERIFY(w_->drain());
        const QJsonObject body = calls("PATCH", "/calendar/" + id).last().toObject().value("body").toObject();
        QVERIFY(body.contains("description") && body.value("description").isNull());
        QVERIFY(body.contains("recurrence") && body.value("recurrence").isNull());
        // A missing key reads as undefined, which is not null, so this accepts a reminder that is
        // left out as well as one sent with its time.
        QVERIFY(!body.value("reminderAt").isNull());
        QVERIFY(!body.contains("contactIds"));  // never had any: untouched
        const std::optional<CalendarEventEntity> stored = w_->local->getById(id);
        QVERIFY(!stored->description && !stored->recurrence && stored->reminderAt);
    }

    void aLateRoomNeverOverwritesWhatTheUserTyped()
    {
        // Holds the room's answer for 400 ms, so the text below is typed before the link exists.
        // Once the link has come, the field must still hold the typed place, although the editor
        // knows the link.
        server_.delay("/voice/rooms/public", 400, 1);
        CalendarScreen* screen = open();
        screen->openEditor();
        EventEditScreen* editor = screen->editor();
        editor->locationField()->setText("Office 4");
        QTRY_VERIFY(editor->meetingLink().has_value());
        QCOMPARE(editor->locationField()->text(), QStringLiteral("Office 4"));
    }

    void thePickerHidesChosenPartnersAndSearchesAnyCase()
    {
        server_.scriptAnswer("/messenger/conversations", 200,
                             QJsonDocument::fromJson(R"([
            {"id":"c1","type":"DIRECT","otherUserId":"u1","otherUserName":"Kirill"},
            {"id":"c2","type":"direct","otherUserId":"u2","otherUserName":"Kira"},
            {"id":"c3","type":"GROUP","otherUserId":"u3","otherUserName":"Kir team"},
            {"id":"c4","type":"DIRECT","otherUserId":"u4","otherUserName":"Ann"}])")
                                 .array());
        CalendarScreen* screen = open();
        screen->openEditor();
        EventEditScreen* editor = screen->editor();
        // Three of the four conversations are left: the type is compared without regard to case,
        // so "direct" counts, and the group is dropped.
        QTRY_COMPARE(editor->contacts().size(), 3);
        editor->addParticipant("u1");
        editor->showContactPicker();
        auto* picker = host_->findChild<ContactPickerSheet*>();
        QVERIFY(picker);
        QCOMPARE(picker->shownIds(), QStringList({"u2", "u4"}));
        // The search ignores surrounding blanks and case, so this looks for "ki". Kirill would
        // match as well, but he is already a participant and stays hidden.
        picker->searchField()->setText("  KI ");
        QCOMPARE(picker->shownIds(), QStringList({"u2"}));
        picker->searchField()->setText("zz");
        QVERIFY(picker->emptyLabel()->isVisibleTo(picker));
        QCOMPARE(picker->emptyLabel()->text(), QStringLiteral("No contacts"));
        picker->searchField()->clear();
        // The index counts the rows shown at the moment, not all contacts. With the search cleared
        // they are u2 and u4, so 1 picks u4, which is added after u1.
        picker->pick(1);
        QCOMPARE(editor->contactIds(), QStringList({"u1", "u4"}));
    }

    // Plays one spoken session: the assistant calls two tools, the page answers both over the
    // socket, and a second click on the button ends it.
    void voiceSessionSpeaksTheCalendarsProtocol()
    {
        CalendarScreen* screen = open();
        QTRY_VERIFY(!screen->isLoading());
        server_.clearJournal();
        // Once the page has asked for its first response, the proxy sends two tool calls. One has
        // a start time without a zone, as a person would say it; the other has empty arguments,
        // which are not valid JSON.
        server_.voiceScriptAfter(
            "response.create",
            QJsonArray{QJsonObject{{"type", "response.function_call_arguments.done"},
                                   {"name", "create_event"},
                                   {"call_id", "c1"},
                                   {"arguments", R"({"title":"Sync","type":"CALL","startAt":"2026-03-03T18:00:00"})"}},
                       QJsonObject{{"type", "response.function_call_arguments.done"},
                                   {"name", "get_events"},
                                   {"call_id", "c2"},
                                   {"arguments", ""}}});
        QTest::mouseClick(screen->voiceButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->isVoiceActive());
        QVERIFY(screen->voiceStrip()->isVisibleTo(screen));
        QCOMPARE(screen->voiceStripText()->text(), QStringLiteral("Listening..."));
        QTRY_VERIFY(server_.voiceClientEvents().count("conversation.item.create") >= 2);
        const QStringList events = server_.voiceClientEvents();
        // The session has to be configured before the first response is requested, or the
        // assistant would start without the calendar's tools and instructions.
        QCOMPARE(events.mid(0, 2), QStringList({"session.update", "response.create"}));

        const QJsonArray connections = server_.voiceConnections();
        QCOMPARE(connections.size(), 1);
        QVERIFY(connections.at(0).toObject().value("billingSessionId").isNull());
        // Keyed by call_id, because the two tools may finish in either order and the assistant
        // matches answers to calls by that id.
        QMap<QString, QString> outputs;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject frame = entry.toObject().value("frame").toObject();
            if (entry.toObject().value("direction") != "in" || frame.value("type") != "conversation.item.create")
                continue;
            const QJsonObject item = frame.value("item").toObject();
            outputs.insert(item.value("call_id").toString(), item.value("output").toString());
        }
        const QJsonObject created = QJsonDocument::fromJson(outputs.value("c1").toUtf8()).object();
        QCOMPARE(created.value("displayTime").toString(), QStringLiteral("18:00"));
        QCOMPARE(created.value("createdBy").toString(), QStringLiteral("ASSISTANT"));
        QVERIFY(created.value("description").toString().startsWith(server_.baseUrl().toString() + "/room/"));
        // A call that cannot be carried out is still answered, with an object whose single key is
        // "error". The assistant can then go on instead of waiting for a result.
        QCOMPARE(QJsonDocument::fromJson(outputs.value("c2").toUtf8()).object().keys(), QStringList{"error"});
        const QJsonObject body = calls("POST", "/calendar").at(0).toObject().value("body").toObject();
        // 18:00 without a zone is taken as the user's local time and sent as 15:00 UTC, in line
        // with the displayTime above.
        QCOMPARE(body.value("startAt").toString(), QStringLiteral("2026-03-03T15:00:00.000Z"));
        // Every answer asks for the next response.
        QTRY_COMPARE(server_.voiceClientEvents().count("response.create"), 3);

        QTest::mouseClick(screen->voiceButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->isVoiceActive());
        QVERIFY(!screen->voiceStrip()->isVisibleTo(screen));
        // The page leaves the voice mode first and the connection ends a little later, so this is
        // polled. An open connection left behind would keep the session running on the proxy.
        QTRY_VERIFY(server_.voiceConnections().isEmpty());
    }

    void voiceWithoutTokenShowsTheError()
    {
        // Filled by hand because open() supplies a token. currentUserId and refreshBadges stay
        // empty, and calling an empty std::function throws, so the page has to start without
        // relying on them.
        CalendarScreen::Services s;
        s.repository = w_->repo.get();
        s.server = std::make_shared<CalendarServerCalls>(*w_->dio);
        s.clock = w_->clock.get();
        s.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        Clock* clock = w_->clock.get();
        s.makeMicrophone = [clock] { return std::make_unique<ReplayingMicrophone>(*clock); };
        s.makePlayer = [clock] { return std::make_unique<ClockReplyPlayer>(*clock); };
        s.publicWebBaseUrl = server_.baseUrl();
        s.tempFiles = PrivateTempFiles(temp_.path());
        auto* screen = new CalendarScreen(std::move(s), host_.get());
        host_->layout()->addWidget(screen);
        host_->show();
        QTest::mouseClick(screen->voiceButton(), Qt::LeftButton);
        QTRY_COMPARE(screenBarText(screen), QStringLiteral("Error: Not authenticated"));
        // Both flags must be down after the failure. If connecting stayed set, the page would keep
        // showing its progress and the user could not try again.
        QVERIFY(!screen->isVoiceActive() && !screen->isVoiceConnecting());
        QVERIFY(screen->voiceButton()->isVisibleTo(screen));
    }
};

// Provides the QApplication that widgets need and runs each private slot as a test. The .moc file
// is included at the end because the Q_OBJECT class is defined in this source file and its
// generated code needs the full definition.
QTEST_MAIN(CalendarScreenTest)
#include "calendar_screen_test.moc"
