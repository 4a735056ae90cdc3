/*
 * Drives the notes screen with real mouse and key events and checks it against the local store,
 * the outbox and the requests a running DevServer saw. Each test gets a fresh NotesWorld and host
 * widget, fills the world, calls open() and then acts on cards, editor, dialogs or search field.
 * The screen borrows the repository and the drain from the world, so the host must be destroyed
 * before the world. Changes that arrive through store watches or coroutines are polled with QTRY
 * macros. A few tests skip the screen and check the card delegate, the conflict dialog or the
 * clamped text directly.
 */
#include "app/core/testing/foreign_text.h"
#include "app/core/testing/timer_event_counter.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/notes/notes_test_support.h"
#include "app/features/notes/presentation/clamped_text.h"
#include "app/features/notes/presentation/conflict_resolution_dialog.h"
#include "app/features/notes/presentation/note_card_delegate.h"
#include "app/features/notes/presentation/note_edit_screen.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_screen.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/<name>_<theme>[_<language>].png;
// ZORVA_SCREENSHOTS_LANGUAGE=<code> shows the screens in that language (the checks of English
// texts then fail, the pictures are still taken).
void notesSnap(QWidget& window, const QString& name)
{
    // Without the variable a normal run returns here and pays for none of the waits below.
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    const QString language = qEnvironmentVariable("ZORVA_SCREENSHOTS_LANGUAGE");
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        // Gives the event loop 300 ms to repaint in the new theme before the window is grabbed.
        QTest::qWait(300);
        // For example "notes_search" in the dark theme with language "ar" becomes
        // notes_search_dark_ar.png; with no language the last part is left out.
        window.grab().save(QStringLiteral("%1/%2_%3%4.png")
                               .arg(dir, name, mode == ThemeMode::Light ? "light" : "dark",
                                    language.isEmpty() ? QString() : QLatin1Char('_') + language));
    }
    // Goes back to the theme that init() attached, so the rest of the test runs the same with or
    // without pictures.
    ThemeController::attach(&window, ThemeMode::Light);
}

}  // namespace

class NotesScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared before host_, so even without cleanup() the members would be destroyed in the order
    // the screen needs: widgets first, world last.
    std::unique_ptr<NotesWorld> w_;
    std::unique_ptr<QWidget> host_;
    // Counts the passes the screen asked for through its drain callback; passes started directly
    // with w_->drain() are not counted here.
    int drains_ = 0;

    // Builds a screen over the current world and shows it. The host owns the screen, so callers
    // never delete it unless they want a second one. One round of events runs before returning;
    // results that take longer have to be polled by the test.
    NotesScreen* open()
    {
        NotesScreen::Services s;
        s.repository = w_->repo.get();
        // The lambda reaches the world through this when it is called, so it may only run between
        // init() and cleanup().
        s.drain = [this]() -> QCoro::Task<> {
            ++drains_;
            co_await w_->replay->drain();
        };
        auto* screen = new NotesScreen(std::move(s), host_.get());
        host_->layout()->addWidget(screen);
        host_->show();
        QCoreApplication::processEvents();
        return screen;
    }
    // Gives null both when nothing is open and when the topmost overlay is of another type, so it
    // can be polled with QTRY_VERIFY until the dialog appears.
    static ConflictResolutionDialog* openDialog(QWidget* host)
    {
        return qobject_cast<ConflictResolutionDialog*>(ModalOverlay::topmost(host));
    }
    // No bar reads as an empty text, so a check for "Error: " fails or keeps polling instead of
    // dereferencing null.
    static QString barText(QWidget* anchor)
    {
        TransientBar* bar = TransientBar::current(anchor);
        return bar ? bar->text() : QString();
    }
    // Clicks the middle of one part of a card. The part is named by a pointer to a member of
    // Geometry, and its rectangle comes from the delegate itself, so the click follows any change
    // of the layout. The part must exist for that note: a note with nothing unsent and no
    // conflict, for instance, has no mark to hit.
    void clickCard(NotesScreen* screen, int row, QRect NoteCardDelegate::Geometry::*part)
    {
        const QRect rect = screen->listView()->visualRect(screen->model()->index(row));
        const auto g = screen->delegate()->geometry(rect, screen->model()->noteAt(row), Qt::LeftToRight);
        // Item views take mouse input on their viewport, and visualRect() is in viewport
        // coordinates too.
        QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, {}, (g.*part).center());
    }

private slots:
    // One server serves the whole run; when it cannot start, Qt Test skips every test instead of
    // failing them one by one.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Runs before each test and before each data row, so rows cannot see each other's notes or
    // queued operations.
    void init()
    {
        w_ = std::make_unique<NotesWorld>(server_);
        host_ = std::make_unique<QWidget>();
        host_->resize(700, 760);
        new QVBoxLayout(host_.get());
        host_->layout()->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host_.get(), ThemeMode::Light);
        // English unless a picture run asks for another language, because the expected texts in
        // the tests are English.
        const QString shown = qEnvironmentVariable("ZORVA_SCREENSHOTS_LANGUAGE");
        (new LocalizationScope(host_.get()))->setLocale(shown.isEmpty() ? QStringLiteral("en") : shown);
        drains_ = 0;
    }
    void cleanup()
    {
        // The screen holds a plain pointer to the world's repository and a callback into the
        // world, so it has to go first.
        host_.reset();
        w_.reset();
    }

    void anOfflineNoteShowsUnsentUntilItsCreateGoesOut()
    {
        // Must come before open(), since opening refreshes from the server and the test wants that
        // refresh to find no connection.
        w_->goOffline();
        auto* screen = open();
        // Checked without polling: a failed refresh must not keep the spinner, and the single
        // round of events in open() has to be enough.
        QVERIFY(!screen->isLoading());
        QVERIFY(screen->emptyState());
        QCOMPARE(screen->emptyState()->parentWidget()->isVisible(), true);

        QTest::mouseClick(static_cast<QAbstractButton*>(screen->addButton()), Qt::LeftButton);
        NoteEditScreen* editor = screen->editor();
        QVERIFY(editor);
        // A new note has neither title nor id, so its colour comes from a fixed seed until a title
        // is typed.
        QCOMPARE(editor->accent(), rainbowColorFor(u"note-new"));
        // Three blanks count as no title, and the text is empty too, so save() completes without
        // creating a note.
        editor->titleField()->setText("   ");
        QVERIFY(w_->wait(editor->save()));
        QCOMPARE(screen->editor(), editor);  // nothing saved, still open
        editor->titleField()->setText("  Shop  ");
        QCOMPARE(editor->accent(), rainbowColorFor(u"Shop"));
        editor->contentField()->setPlainText("\n milk \n");
        QVERIFY(w_->wait(editor->save()));
        QTRY_VERIFY(!screen->editor());

        QTRY_COMPARE(screen->model()->rowCount(), 1);
        // Both fields are trimmed on saving: "  Shop  " is stored as "Shop" and "\n milk \n" as
        // "milk", while blanks inside a text are not tested here.
        const NoteEntity shown = screen->model()->noteAt(0);
        QCOMPARE(shown.title, QString("Shop"));
        QCOMPARE(shown.content, QString("milk"));
        // The note is listed from the local store at once; the flag tells that its create still
        // waits in the outbox.
        QVERIFY(shown.localPending);
        QCOMPARE(screen->listView()->isVisible(), true);

        // Pull to refresh: refresh, then one pass of the outbox.
        w_->goOnline();
        // A second screen over the same world shows that the unsent note lives in the store and
        // not in the widget that created it.
        screen->deleteLater();
        QCoreApplication::processEvents();
        screen = open();
        QVERIFY(w_->wait(screen->pullToRefresh()));
        // The count runs from init(), so this also proves that neither opening, nor the save,
        // asked the screen's callback for a pass.
        QCOMPARE(drains_, 1);
        QTRY_VERIFY(!screen->model()->noteAt(0).localPending);
        // Exactly one create reached the server, so the refresh and the drain together did not
        // send it twice.
        QCOMPARE(w_->requests().count("POST /notes"), 1);
    }

    void aFailedSaveKeepsTheEditorWithAnErrorBar()
    {
        const NoteEntity note = w_->create("Plan", "x");
        auto* screen = open();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        // Clicking the title part of a card opens the editor filled with that note.
        clickCard(screen, 0, &NoteCardDelegate::Geometry::title);
        NoteEditScreen* editor = screen->editor();
        QVERIFY(editor);
        QCOMPARE(editor->titleField()->text(), QString("Plan"));
        // Closing the outbox storage makes the save fail locally, with no network involved.
        w_->storage->boxes.closeBox("outbox_v1");
        editor->titleField()->setText("Plan 2");
        // The wait succeeds although saving failed: the editor handles the error itself and its
        // task still completes, so the failure shows only in the bar.
        QVERIFY(w_->wait(editor->save()));
        QCOMPARE(screen->editor(), editor);
        QVERIFY2(barText(screen).startsWith("Error: "), qPrintable(barText(screen)));
        QCOMPARE(editor->titleField()->text(), QString("Plan 2"));
        // The saving state has to end on failure as well, and the typed title above must still be
        // there, or the user would lose the edit.
        QVERIFY(!editor->isSaving());
        Q_UNUSED(note);
    }

    // The empty page breathes for a while at a modest frame rate, then nothing on it wakes the UI.
    void theEmptyPageComesToRest()
    {
        w_->goOffline();
        auto* screen = open();
        QVERIFY(screen->emptyState());
        testing::TimerEventCounter counter;
        // Counts the timer events delivered to any object of the UI thread for the given time. The
        // filter sits on the application only during the wait, so other timers before and after
        // are left out.
        const auto timersIn = [&](int ms) {
            counter.timers = 0;
            qApp->installEventFilter(&counter);
            QTest::qWait(ms);
            qApp->removeEventFilter(&counter);
            return counter.timers;
        };
        // The breath is drawn 20 times a second; the animation driver alone would tick 60 times.
        const int breathing = timersIn(1000);
        // Twenty frames a second plus room for ten other timer events; an animation ticking 60
        // times would break the limit.
        QVERIFY2(breathing <= 30, qPrintable(QString::number(breathing)));
        auto* breath = screen->emptyState()->findChild<ShownAnimation*>();
        QVERIFY(breath);
        // Rest comes only after kBreathRestMs, so the timeout is that time plus ten seconds of
        // slack for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(breath->isResting(), EmptyStateView::kBreathRestMs + 10000);
        const int resting = timersIn(1000);
        // Exactly zero, so any timer left running on the shown page fails the test, not just the
        // breathing.
        QCOMPARE(resting, 0);
    }

    void cardsTakeTheirColourAndMarks()
    {
        NoteEntity untitled;
        // With an empty title the colour is derived from the id; as soon as a title is set, the
        // title decides and the id no longer matters.
        untitled.id = "n-untitled";
        untitled.createdAt = Instant::fromUtc(2026, 3, 1, 9, 5);
        untitled.updatedAt = untitled.createdAt;
        QCOMPARE(NoteCardDelegate::accentOf(untitled), rainbowColorFor(u"n-untitled"));
        untitled.title = "Shop";
        QCOMPARE(NoteCardDelegate::accentOf(untitled), rainbowColorFor(u"Shop"));
        // The card shows local time, so the expected text is computed with the same conversion and
        // holds in every time zone.
        QCOMPARE(NoteCardDelegate::timeText(untitled),
                 untitled.createdAt.toDateTime().toLocalTime().toString("dd.MM.yyyy HH:mm"));

        NoteCardDelegate delegate(nullptr);
        const QRect row(0, 0, 600, 200);
        // A null rectangle means the card has no such part. The mark appears with localPending and
        // the badge with the Assistant source, each independently of the other, so the note is
        // changed one field at a time.
        QVERIFY(delegate.geometry(row, untitled, Qt::LeftToRight).mark.isNull());
        untitled.localPending = true;
        QVERIFY(!delegate.geometry(row, untitled, Qt::LeftToRight).mark.isNull());
        QVERIFY(delegate.geometry(row, untitled, Qt::LeftToRight).badge.isNull());
        untitled.source = NoteSource::Assistant;
        QVERIFY(!delegate.geometry(row, untitled, Qt::LeftToRight).badge.isNull());
    }

    void cancellingADeleteChangesNothing_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("delete") << true;
    }
    // Runs the same steps twice, so the only difference between the rows is the answer given in
    // the dialog.
    void cancellingADeleteChangesNothing()
    {
        QFETCH(bool, confirm);
        const NoteEntity note = w_->create("Plan", "x");
        auto* screen = open();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        clickCard(screen, 0, &NoteCardDelegate::Geometry::remove);
        // The dialog is opened by a coroutine after the click, so it is polled for before it is
        // fetched.
        QTRY_VERIFY(qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(host_.get())));
        auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(host_.get()));
        if (confirm)
            dialog->confirm();
        else
            dialog->cancel();
        // Lets the code that awaits the dialog go on before the store is read; otherwise the
        // cancel row could pass before a wrong delete happened.
        QTest::qWait(20);
        QCOMPARE(w_->local->getById(note.id).has_value(), !confirm);
        // The note's create was never sent, so cancelling leaves that one operation. Confirming
        // leaves 0, not a create followed by a delete.
        QCOMPARE(w_->outbox().size(), confirm ? 0 : 1);
        QTRY_COMPARE(screen->model()->rowCount(), confirm ? 0 : 1);
    }

    void theBannerCountsConflictsAndTheDialogSettlesOne()
    {
        for (int i = 0; i < 3; ++i) {
            const NoteEntity note = w_->create(QString("Note %1").arg(i), "local");
            // The conflict is written straight into the local store, so no server answer is needed
            // and all three notes are in conflict before the screen opens.
            w_->local->upsert(w_->local->getById(note.id)->copyWith(
                {.conflictedWith = QJsonObject{{"title", "Server"}, {"content", "theirs"}}}));
        }
        auto* screen = open();
        QTRY_COMPARE(screen->conflictCount(), 3);
        QVERIFY(screen->conflictBanner()->isVisible());
        QCOMPARE(screen->conflictBannerText()->text(), QString("3 notes await your decision"));

        // On a note in conflict the mark is the way into the dialog; a click on the title would
        // open the editor instead.
        clickCard(screen, 0, &NoteCardDelegate::Geometry::mark);
        QTRY_VERIFY(openDialog(host_.get()));
        // The dialog and the banner speak English to an English reader.
        QCOMPARE(openDialog(host_.get())->keepMineButton()->text(), QStringLiteral("Keep mine"));
        QCOMPARE(openDialog(host_.get())->acceptServerButton()->text(), QStringLiteral("Use server's"));
        // Looks through the whole host, so the screen behind the dialog must also be free of texts
        // in another language.
        QCOMPARE(testing::foreignTexts(host_.get()), QStringList{});
        // No server time: keeping mine cannot be queued, and the screen says so.
        openDialog(host_.get())->choose(ConflictResolution::KeepMine);
        QTRY_VERIFY(barText(screen).startsWith("Error: "));
        // The failed choice must leave the conflict in place, so the note can still be settled
        // later.
        QCOMPARE(screen->conflictCount(), 3);

        clickCard(screen, 0, &NoteCardDelegate::Geometry::mark);
        QTRY_VERIFY(openDialog(host_.get()));
        // Closing is no choice: after a short wait, in which a wrong write would show, all three
        // conflicts still count.
        openDialog(host_.get())->close();
        QTest::qWait(20);
        QCOMPARE(screen->conflictCount(), 3);
    }

    void searchNarrowsTheListAndSaysWhenNothingMatches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        // Expected titles are listed in alphabetical order because the test sorts what it finds.
        QTest::newRow("any case, title or text") << "bread" << QStringList{"Ideas", "Shopping"};
        QTest::newRow("blanks around") << "  TRIP  " << QStringList{"Trip"};
        // "Shopping" holds both words, though in the other order, while "Ideas" has only "bread".
        QTest::newRow("every word must match") << "bread milk" << QStringList{"Shopping"};
        QTest::newRow("nothing matches") << "zebra" << QStringList{};
    }
    void searchNarrowsTheListAndSaysWhenNothingMatches()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        w_->create("Shopping", "Milk and BREAD");
        w_->create("Trip", "passport, tickets");
        w_->create("Ideas", "a bread machine");
        auto* screen = open();
        QTRY_COMPARE(screen->model()->rowCount(), 3);
        QVERIFY(screen->searchField()->isVisible());

        // The model is read right after the last key with no wait, so the filter has to work
        // synchronously on each change of the text.
        QTest::keyClicks(screen->searchField()->edit(), query);
        QStringList shown;
        for (const NoteEntity& note : screen->model()->notes())
            shown << note.title;
        // The list is newest first; sorting frees the test from the creation times of notes made
        // in quick succession.
        shown.sort();
        QCOMPARE(shown, titles);
        if (titles.isEmpty()) {
            // The view exists only while a search finds nothing, so a null here means the screen
            // did not switch to it.
            auto* empty = qobject_cast<EmptyStateView*>(screen->searchEmptyState());
            QVERIFY(empty);
            QTRY_VERIFY(empty->isVisible());
            notesSnap(*host_, "notes_search_empty");
            QCOMPARE(empty->titleBlock()->text(), QString("No matching notes"));
            QCOMPARE(empty->subtitleBlock()->text(), QString::fromUtf8("Nothing matches \u201Czebra\u201D"));
        } else if (titles.size() == 2) {
            notesSnap(*host_, "notes_search");
        }
        QCOMPARE(screen->searchField()->edit()->placeholderText(), QString("Search notes"));
        // A note saved meanwhile shows only when it matches.
        w_->create("Zebra facts", "stripes");
        // The new note passes only the "zebra" search, whose count goes from 0 to 1; "bread" stays
        // at 2 and the other two rows at 1.
        QTRY_COMPARE(int(screen->model()->rowCount()), int(titles.size()) + (query == "zebra" ? 1 : 0));

        // Escape clears the search: every note again.
        QTest::keyClick(screen->searchField()->edit(), Qt::Key_Escape);
        // Three notes from the start and the one added during the search.
        QTRY_COMPARE(screen->model()->rowCount(), 4);
        QVERIFY(!screen->searchEmptyState());
    }

    void theScreenSaysWhenNotesWaitForASession()
    {
        const NoteEntity note = w_->create("Trip", "passport");
        auto* screen = open();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        QVERIFY(!screen->sessionBanner()->isVisible());
        // The create of the new note is the only operation waiting, so the first entry is the one
        // to mark.
        OutboxOp op = w_->outbox().value(0);
        // No server refuses anything here: the text of a 401 in lastError is enough for the screen
        // to count the operation as waiting for a session.
        op.lastError = QStringLiteral("HTTP 401: Unauthorized");
        QCoro::waitFor(w_->queue->enqueue(op));
        QTRY_VERIFY(screen->sessionBanner()->isVisible());
        notesSnap(*host_, "notes_session_banner");
        QVERIFY(screen->sessionBannerText()->text().startsWith(QString("Your session has expired")));
        QCOMPARE(testing::foreignTexts(host_.get()), QStringList{});
        // A pass that succeeds removes the operation, which takes the banner away and clears the
        // note's unsent flag.
        QVERIFY(w_->drain());
        QTRY_VERIFY(!screen->sessionBanner()->isVisible());
        QVERIFY(!w_->local->getById(note.id)->localPending);
    }

    void theDialogShowsBothVersions()
    {
        NoteEntity note;
        note.id = "n1";
        note.title = "Mine";
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QString("line %1").arg(i);
        // Twelve lines, more than kContentLines, so the dialog has to cut the text.
        note.content = lines.join('\n');
        QList<ConflictResolution> reported;
        // Stands in for the screen's handler and keeps the choices in the order they were
        // reported.
        auto record = [&reported](ConflictResolution choice) -> QCoro::Task<> {
            reported << choice;
            co_return;
        };
        host_->show();
        for (const ConflictResolution choice : {ConflictResolution::AcceptServer, ConflictResolution::KeepMine}) {
            // QCoro tasks start at once, so the dialog is already open when run() returns and can
            // be fetched without polling.
            QCoro::Task<> run = ConflictResolutionDialog::run(host_.get(), note, record);
            ConflictResolutionDialog* dialog = openDialog(host_.get());
            QVERIFY(dialog);
            // The note carries no conflictedWith, so the server's side has nothing to show and
            // stays empty instead of failing.
            QCOMPARE(dialog->serverTitle()->text(), QString());
            QCOMPARE(dialog->serverContent()->text(), QString());
            const QStringList shown = dialog->localContent()->shownLines();
            QCOMPARE(shown.size(), ConflictResolutionDialog::kContentLines);
            QCOMPARE(shown.first(), QString("line 1"));
            QVERIFY2(shown.last().endsWith(QChar(0x2026)), qPrintable(shown.last()));
            QTest::mouseClick(choice == ConflictResolution::KeepMine ? dialog->keepMineButton()
                                                                     : dialog->acceptServerButton(),
                              Qt::LeftButton);
            // The task ends only after the dialog is done and the choice was handed to record, so
            // the next round starts with no dialog open.
            QCoro::waitFor(std::move(run));
        }
        QCOMPARE(reported, (QList<ConflictResolution>{ConflictResolution::AcceptServer, ConflictResolution::KeepMine}));

        QCoro::Task<> closed = ConflictResolutionDialog::run(host_.get(), note, record);
        QTest::mouseClick(openDialog(host_.get())->closeButton(), Qt::LeftButton);
        QCoro::waitFor(std::move(closed));
        // Still the two choices from the loop: the close button ends the task without reporting
        // anything.
        QCOMPARE(reported.size(), 2);
    }

    void theDialogSaysWhenTheServerNoLongerHasTheNote()
    {
        NoteEntity note;
        note.id = "n1";
        note.title = "Mine";
        note.content = "my text";
        // A conflict may also mean that the server deleted the note; this special value stands for
        // it in the place of a title and text.
        note.conflictedWith = deletedOnServerVersion();
        auto record = [](ConflictResolution) -> QCoro::Task<> { co_return; };
        host_->show();
        QCoro::Task<> closed = ConflictResolutionDialog::run(host_.get(), note, record);
        ConflictResolutionDialog* dialog = openDialog(host_.get());
        QVERIFY(dialog);
        notesSnap(*host_, "notes_conflict_deleted_elsewhere");
        // The message takes the place of the server's title and its text stays empty, so it cannot
        // be mistaken for an empty note.
        QCOMPARE(dialog->serverTitle()->text(), QString("Not found. It may have been deleted."));
        QCOMPARE(dialog->serverContent()->text(), QString());
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QCoro::waitFor(std::move(closed));
    }

    void clampedTextCutsLongLines()
    {
        const QFont font("Sans", 12);
        // One word of 400 letters with no blank to break at, far wider than the 200 pixels given.
        // "short" takes the first of three lines, so the word gets two and ends in an ellipsis.
        const QString longLine(400, 'w');
        const QStringList shown = ClampedText::lines("short\n" + longLine, font, 200, 3);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.first(), QString("short"));
        QVERIFY(shown.last().endsWith(QChar(0x2026)));
        // A text that fits gets no ellipsis and is not filled up to the limit: two lines stay two.
        QCOMPARE(ClampedText::lines("a\nb", font, 200, 3), (QStringList{"a", "b"}));
    }

    // A line in a script the font lacks, drawn in a taller fallback font, is shown whole: an Arabic
    // note's text in a card was cut in half by a box of the Latin font's line height.
    void clampedTextShowsWholeLinesOfAnyScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("latin") << "Shopping list for the weekend";
        QTest::newRow("arabic") << u"قائمة المشتريات لعطلة نهاية الأسبوع"_qs;
        // Lines of different height in one text, so a single height multiplied by the number of
        // lines would not do.
        QTest::newRow("arabic under latin") << u"Shopping\nقائمة المشتريات"_qs;
    }
    void clampedTextShowsWholeLinesOfAnyScript()
    {
        QFETCH(QString, text);
        QVERIFY(AppFonts::ensureLoaded());
        const QFont font = AppFonts::inter(14);
        const int width = 400;
        // The measured height is what is under test: it must fit what draw() paints with the same
        // text, font, width and limit of three lines.
        const int height = ClampedText::height(text, font, width, 3);
        // Counts pixels darker than middle grey from a given row down, so the same helper measures
        // a whole picture or only what lies below a box.
        const auto inkOf = [](const QImage& image, int fromRow) {
            int inked = 0;
            for (int y = fromRow; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qGray(image.pixel(x, y)) < 128;
            return inked;
        };
        const auto canvas = [&](int rows) {
            QImage image(width, rows, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        };
        // Each line drawn alone with room all around: the ink a whole line has.
        int whole = 0;
        for (const QString& line : ClampedText::lines(text, font, width, 3)) {
            QImage image = canvas(120);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The baseline at row 60 of 120 leaves space above and below for tall glyphs and
            // marks.
            painter.drawText(QPointF(0, 60), line);
            painter.end();
            whole += inkOf(image, 0);
        }
        // The lines as the card draws them in the height it measured, on a taller canvas: all of
        // their ink, and none below that height.
        QImage image = canvas(height + 40);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        ClampedText::draw(painter, QRect(0, 0, width, height), text, font, 3);
        painter.end();
        // Without this guard a font that draws nothing would pass, since 0 equals 0 in the next
        // check.
        QVERIFY(whole > 0);
        // Equal ink means no line was cut and no two lines overlap, as either would leave fewer
        // dark pixels than the lines drawn alone.
        QCOMPARE(inkOf(image, 0), whole);
        QCOMPARE(inkOf(image, height), 0);
    }
};

// The application object comes from this macro, so the file has no main of its own. The moc output
// is included below because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(NotesScreenTest)
#include "notes_screen_test.moc"
