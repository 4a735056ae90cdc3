// The mail screens as a user meets them, against the dev server: the mailbox with its folders,
// pages and swipes, reading with attachments, composing, the address set-up and app passwords.
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/canary_scan.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mail/presentation/mail_address_setup_screen.h"
#include "app/features/mail/presentation/mail_app_bar.h"
#include "app/features/mail/presentation/mail_app_passwords_screen.h"
#include "app/features/mail/presentation/mail_body_pages.h"
#include "app/features/mail/presentation/mail_body_view.h"
#include "app/features/mail/presentation/mail_chip_flow.h"
#include "app/features/mail/presentation/mail_compose_screen.h"
#include "app/features/mail/presentation/mail_detail_screen.h"
#include "app/features/mail/presentation/mail_folder_bar.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_inbox_screen.h"
#include "app/features/mail/presentation/mail_list_model.h"
#include "app/features/mail/presentation/mail_text_prompt.h"
#include "app/features/mail/presentation/mail_tile.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Polls a condition while the event loop runs, since server replies and screen updates arrive as
// events. The limit is real time, so advancing the FakeClock does not shorten it. The condition
// runs many times and once more at the end; where it assigns a captured pointer, that pointer
// holds the result of the last look-up.
template <typename Pred> bool mailWaitUntil(Pred done, int timeoutMs = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return done();
}

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/<name>_<theme>.png;
// ZORVA_SCREENSHOTS_LANGUAGE=<code> shows the screens in that language (the checks of English
// texts then fail, the pictures are still taken).
void mailSnap(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        QTest::qWait(300);
        const QString language = qEnvironmentVariable("ZORVA_SCREENSHOTS_LANGUAGE");
        // One arg() call fills the four places in a single pass, so a percent sign in the folder's
        // path is not taken for a further place.
        window.grab().save(QStringLiteral("%1/%2_%3%4.png")
                               .arg(dir, name, mode == ThemeMode::Light ? "light" : "dark",
                                    language.isEmpty() ? QString() : QLatin1Char('_') + language));
    }
    // Back to the theme host() sets, so checks after a picture run in the same theme as without
    // pictures.
    ThemeController::attach(&window, ThemeMode::Light);
}

// Records what the system is asked to open.
struct OpenedUrls {
    QList<QUrl> urls;
};

}  // namespace

// The screen tests run real screens over a real repository that talks to the dev server. Time is a
// FakeClock advanced by hand, and a RecordingNavigator notes pushes, goes and pops in place of a
// router. init() renews the server state, user, client and repository, host() puts a screen in a
// window, and cleanup() drops it. Checks read the screen, the navigator's record and the server's
// journal of requests.
class MailScreensTest : public QObject {
    Q_OBJECT

    FakeClock clock_;
    DevServer server_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<MailRepositoryImpl> repo_;
    DevServer::Tokens user_;
    // Owns the screen on show and was given a pointer to navigator_. Members are destroyed in
    // reverse order, navigator_ first, so cleanup() has to drop the window before that.
    std::unique_ptr<QWidget> window_;
    RecordingNavigator navigator_;

    // Puts the screen in a new window, which owns it through the layout. The window of an earlier
    // call is destroyed here together with its screen, so pointers into that screen must not be
    // used after a second call in the same test.
    QWidget* host(QWidget* screen, const QString& language = QStringLiteral("en"))
    {
        window_ = std::make_unique<QWidget>();
        auto* scope = new LocalizationScope(window_.get());
        const QString shown = qEnvironmentVariable("ZORVA_SCREENSHOTS_LANGUAGE");
        scope->setLocale(shown.isEmpty() ? language : shown);
        ThemeController::attach(window_.get(), ThemeMode::Light);
        Navigator::attach(window_.get(), &navigator_);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        // The swipe test depends on this width: its drag runs from 200 pixels right to 300 left of
        // a row's centre and has to stay inside the list.
        window_->resize(900, 680);
        window_->show();
        return screen;
    }

    // Adds the current user's id, so init() must have minted the user. Seeding also gives that
    // user a mailbox: seed({}) leaves an empty one with five folders, and with no call at all the
    // inbox shows NoAccount. A failed QCOMPARE returns from this helper alone; the test goes on
    // but is still reported as failed.
    void seed(const QJsonObject& body)
    {
        QJsonObject full = body;
        full.insert("userId", user_.userId);
        QCOMPARE(server_.request("POST", "/__test__/mail/seed", full).status, 200);
    }

    // Lists the requests for a path in one HTTP method, as raw paths with their query strings, so
    // that one comparison covers cursors, folders and the number of calls.
    QStringList queries(const QString& path, const QString& method = QStringLiteral("GET"))
    {
        QStringList out;
        for (const QJsonValue& entry : server_.journal(path))
            if (entry.toObject().value("method").toString() == method)
                out << entry.toObject().value("rawPath").toString();
        return out;
    }

    MailInboxScreen* openInbox(const QString& language = QStringLiteral("en"))
    {
        auto* screen = new MailInboxScreen(std::make_shared<MailBloc>(repo_), clock_);
        host(screen, language);
        // Waits out the first load, whatever it ends in. A time-out is not reported here; the
        // caller's checks then meet a screen that is still loading.
        mailWaitUntil([screen] { return screen->body() != MailInboxScreen::Body::Loading; });
        return screen;
    }

    // Gives an empty text when the window has no bar, so a test can wait on the text alone.
    QString barText()
    {
        TransientBar* bar = TransientBar::current(window_.get());
        return bar ? bar->text() : QString();
    }

private slots:
    // Runs once, before the first init(): one server serves the whole run, and if it cannot start,
    // no test is run.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Qt Test calls this before each test function, and before each row of a data-driven one, so
    // rows do not see each other's messages or requests. The order counts: the reset, the client,
    // the new user's token put into that client, then the repository built on it.
    void init()
    {
        server_.reset();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        user_ = server_.mintTokens();
        rest_->tokens->access = user_.accessToken;
        repo_ = std::make_shared<MailRepositoryImpl>(std::make_shared<MailRemoteDataSource>(rest_->dio, clock_));
        // The navigator lives as long as the test object, so its record is emptied by hand; pops
        // == 1 in a test counts from here.
        navigator_.calls.clear();
        navigator_.pushed.clear();
        navigator_.gone.clear();
        navigator_.pushedExtras.clear();
        navigator_.pops = 0;
        navigator_.popResults.clear();
        navigator_.results.clear();
    }

    // Runs after a failed test as well. The window goes before the next init() replaces the client
    // and the repository, so no screen of a finished test is left to react.
    void cleanup() { window_.reset(); }

    // Uids run from 60 down to 1. The first request has no cursor and its page ends at 36, the
    // second asks below 36 and ends at 11, the third brings the last 10: 25 + 25 + 10 = 60.
    void scrollingAsksPagesUntilTheEnd()
    {
        seed({{"count", 60}});
        MailInboxScreen* inbox = openInbox();
        QCOMPARE(inbox->body(), MailInboxScreen::Body::List);
        QCOMPARE(inbox->appBar()->subtitle(), user_.userId + QStringLiteral("@zorva.local"));
        QVERIFY(inbox->composeButton()->isVisible());
        // Two scrolls are enough for three pages; the bound of 6 ends the loop should the cursor
        // never run out.
        for (int i = 0; i < 6 && inbox->bloc().state().nextCursor; ++i) {
            inbox->list()->verticalScrollBar()->setValue(inbox->list()->verticalScrollBar()->maximum());
            mailWaitUntil([inbox] { return !inbox->bloc().state().isLoadingMore; });
        }
        // The model counts a progress row while a page loads, so 60 also says that this row is
        // gone and that no page was added twice.
        QCOMPARE(inbox->model()->rowCount(), 60);
        QCOMPARE(queries("/mail/messages"),
                 QStringList({"/mail/messages?folder=INBOX", "/mail/messages?beforeUid=36&folder=INBOX",
                              "/mail/messages?beforeUid=11&folder=INBOX"}));
        mailSnap(*window_, "mail_inbox");
    }

    void foldersShowCountsAndOnlyCustomOnesAreDeleted()
    {
        // The folders differ in size, 2 and 3 messages, so itemCount alone tells whose rows have
        // arrived.
        seed({{"count", 2}, {"folders", QJsonArray{QJsonObject{{"name", "Work"}, {"unseen", 3}}}}});
        MailInboxScreen* inbox = openInbox();
        QStringList labels;
        for (MailChip* chip : inbox->folderBar()->chips())
            labels << chip->text();
        QCOMPARE(labels, QStringList({"Inbox", "Sent", "Drafts", "Spam", "Trash", "Work (3)"}));
        QVERIFY(inbox->folderBar()->chips().first()->isSelected());

        // Emits the signal directly, without holding the chip down. Inbox is built in, so no
        // confirmation may open; the short wait gives one the time to appear.
        emit inbox->folderBar()->chips().first()->longPressed();
        QTest::qWait(50);
        QVERIFY(!window_->findChild<ConfirmationDialog*>());

        inbox->folderBar()->chips().last()->click();
        mailWaitUntil([inbox] { return inbox->bloc().state().itemCount == 3; });
        QCOMPARE(inbox->bloc().state().currentFolder, QStringLiteral("Work"));
        // A held press on the custom chip is the long press.
        MailChip* work = inbox->folderBar()->chips().last();
        // The chip measures the press on the test's clock: advancing it by kLongPressMs between
        // press and release makes a long press without a real delay.
        QTest::mousePress(work, Qt::LeftButton);
        clock_.advance(std::chrono::milliseconds(MailChip::kLongPressMs));
        QTest::mouseRelease(work, Qt::LeftButton);
        auto* confirm = window_->findChild<ConfirmationDialog*>();
        QVERIFY(confirm);
        mailSnap(*window_, "mail_delete_folder");
        confirm->confirm();
        // The current folder and its rows need not change at the same moment, so the wait asks for
        // both INBOX and a finished load before itemCount is read.
        mailWaitUntil(
            [inbox] { return inbox->bloc().state().currentFolder == u"INBOX" && !inbox->bloc().state().isLoading; });
        QCOMPARE(queries("/mail/folders", "DELETE"), QStringList({"/mail/folders?path=Work"}));
        QCOMPARE(inbox->bloc().state().itemCount, 2);
        QCOMPARE(inbox->folderBar()->chips().size(), 5);
    }

    // A folder's unread count and a message's time are painted in the reader's digits: Arabic-Indic
    // in Arabic, where they kept Latin ones.
    void countsAndTimesReadInTheReadersDigits_data()
    {
        // The zero column holds the digit nought of the expected script, against which the painted
        // digits are measured.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QChar>("zero");
        QTest::newRow("en") << "en"
                            << "(3)" << QChar(u'0');
        QTest::newRow("ar") << "ar" << QString::fromUtf8("(٣)") << QChar(0x0660);
    }
    void countsAndTimesReadInTheReadersDigits()
    {
        QFETCH(QString, language);
        QFETCH(QString, count);
        QFETCH(QChar, zero);
        seed({{"count", 1}, {"folders", QJsonArray{QJsonObject{{"name", "Work"}, {"unseen", 3}}}}});
        MailInboxScreen* inbox = openInbox(language);
        QVERIFY(inbox->folderBar()->chips().last()->text().endsWith(count));
        QListView* list = inbox->list();
        mailWaitUntil([list] { return list->model()->rowCount() > 0; });
        const QModelIndex index = list->model()->index(0, 0);
        // The row's text is painted by the delegate and held in no widget, so the test has the
        // delegate paint the row and takes the text from that. The rectangle keeps the row's size
        // but starts at 0,0.
        const QString painted = PaintedText::of([&](QPainter& p) {
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.widget = list;
            option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
            list->itemDelegate()->paint(&p, option, index);
        });
        // The time at the row's end: the last digits it paints are the reader's.
        const QString digits = QString(painted).remove(QRegularExpression(QStringLiteral("[^\\p{Nd}]")));
        // A digit of the right script lies 0 to 9 above its zero: 0x0665 - 0x0660 = 5. A Latin 5
        // in the Arabic row gives 0x35 - 0x0660, which is negative, and fails.
        QVERIFY2(!digits.isEmpty() && digits.back().unicode() - zero.unicode() >= 0
                     && digits.back().unicode() - zero.unicode() <= 9,
                 qPrintable(painted));
    }

    void newFolderNamedOnlyWithBlanksCreatesNothing()
    {
        seed({});
        MailInboxScreen* inbox = openInbox();
        inbox->folderBar()->newFolderChip()->click();
        auto* prompt = window_->findChild<MailTextPrompt*>();
        QVERIFY(prompt);
        prompt->field()->setText(QStringLiteral("   "));
        mailSnap(*window_, "mail_new_folder");
        prompt->confirm();
        // The closed prompt fades out before it goes: the next one must not be confused with it.
        QVERIFY(mailWaitUntil([this] { return !window_->findChild<MailTextPrompt*>(); }));
        QCOMPARE(inbox->folderBar()->chips().size(), 5);
        inbox->folderBar()->newFolderChip()->click();
        prompt = window_->findChild<MailTextPrompt*>();
        QVERIFY(prompt);
        prompt->field()->setText(QStringLiteral(" Receipts "));
        prompt->confirm();
        // The chip shows before the server has the request: wait for both.
        mailWaitUntil([this, inbox] {
            return inbox->folderBar()->chips().size() == 6
                && server_.journal("/mail/folders").size() - queries("/mail/folders").size() >= 1;
        });
        // Requests to the path less its GETs are the ones that change folders. One in total, after
        // both prompts, means the blank name sent none, not even late.
        QCOMPARE(server_.journal("/mail/folders").size() - queries("/mail/folders").size(), 1);
        QCOMPARE(inbox->folderBar()->chips().last()->text(), QStringLiteral("Receipts"));
    }

    void refusedSwipeComesBackInPlace()
    {
        seed({{"count", 3}});
        MailInboxScreen* inbox = openInbox();
        // The refusal and the delay are each set for one DELETE of uid 2. Uid 3 is the newest and
        // stands in row 0, so uid 2 is row 1.
        server_.scriptAnswer("/mail/messages/2", 500, QJsonObject{{"message", "no"}}, 1, "DELETE");
        // The refusal comes late enough for the row to be seen gone first.
        server_.delay("/mail/messages/2", 600, 1, "DELETE");
        QListView* list = inbox->list();
        const QRect row = list->visualRect(inbox->model()->index(1));
        // A drag towards the start side past the threshold.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center() + QPoint(200, 0));
        // Moves in steps of 30 pixels, from 190 right of the centre to 290 left; the release at
        // 300 left ends a drag of 500 pixels.
        for (int x = 190; x >= -300; x -= 30)
            QTest::mouseMove(list->viewport(), row.center() + QPoint(x, 2));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row.center() + QPoint(-300, 2));
        // The count falls to 2 while the server holds its answer back and returns to 3 when the
        // 500 arrives. The waits must stand in this order: the count is 3 at the start, so the
        // second alone would prove nothing.
        QVERIFY(mailWaitUntil([inbox] { return inbox->bloc().state().itemCount == 2; }));
        QVERIFY(mailWaitUntil([inbox] { return inbox->bloc().state().itemCount == 3; }));
        QCOMPARE(inbox->model()->index(1).data(MailListModel::UidRole).toLongLong(), 2);
        QCOMPARE(queries("/mail/messages/2", "DELETE"), QStringList({"/mail/messages/2?folder=INBOX"}));
        QCOMPARE(inbox->body(), MailInboxScreen::Body::List);
    }

    void rowTapOpensTheMessageOrTheDraft()
    {
        seed({{"count", 2},
              {"messages", QJsonArray{QJsonObject{{"folder", "Drafts"}, {"subject", "draft"}, {"to", "a@b"}}}}});
        MailInboxScreen* inbox = openInbox();
        // Row 0 is uid 2, the newest. The push is checked at once, as it does not wait for the
        // server; the read mark is a request of its own and needs the wait.
        inbox->openRow(0);
        QCOMPARE(navigator_.pushed, QStringList({"/mail/2?folder=INBOX"}));
        mailWaitUntil([this] { return !queries("/mail/messages/2/read", "POST").isEmpty(); });
        QCOMPARE(queries("/mail/messages/2/read", "POST"), QStringList({"/mail/messages/2/read?folder=INBOX"}));

        inbox->bloc().add(MailFolderSelected{QStringLiteral("Drafts")});
        mailWaitUntil([inbox] { return inbox->bloc().state().itemCount == 1; });
        inbox->openRow(0);
        QCOMPARE(navigator_.pushed.last(), QStringLiteral("/mail/compose"));
        const QVariantMap extra = navigator_.pushedExtras.back().toMap();
        // Uids are counted per folder: this draft is uid 1 in Drafts while INBOX has uids of its
        // own, so the extras carry the folder along with the uid.
        QCOMPARE(extra.value("draftUid").toLongLong(), 1);
        QCOMPARE(extra.value("draftFolder").toString(), QStringLiteral("Drafts"));
    }

    void userWithoutMailboxIsOfferedTheSetUp()
    {
        // There is no seed() call because the user minted by init() has no mailbox until one is
        // seeded.
        MailInboxScreen* inbox = openInbox();
        QCOMPARE(inbox->body(), MailInboxScreen::Body::NoAccount);
        QVERIFY(!inbox->composeButton()->isVisible());
        QVERIFY(!inbox->folderBar()->isVisible());
        mailSnap(*window_, "mail_no_account");
        inbox->chooseAddressButton()->click();
        QCOMPARE(navigator_.gone, QStringList({"/mail-setup"}));
    }

    void messageIsPlainTextAndAttachmentsStayPrivate()
    {
        const QByteArray pdf("%PDF-1.4 fake");
        // Text and HTML both hold markup, and the body must show the tags as typed characters. The
        // file names climb out of their folder, one with backslashes and one with a slash.
        const QJsonObject message{{"from", "Anna <anna@example.org>"},
                                  {"subject", "Report"},
                                  {"text", "<b>x</b>"},
                                  {"html", "<b>x</b>"},
                                  {"attachments",
                                   QJsonArray{QJsonObject{{"filename", "..\\..\\evil.exe"}, {"contentBase64", "TVo="}},
                                              QJsonObject{{"filename", "../x.pdf"},
                                                          {"contentBase64", QString::fromLatin1(pdf.toBase64())}}}}};
        seed({{"messages", QJsonArray{message}}});
        QTemporaryDir temp;
        OpenedUrls opened;
        MailAttachmentFiles files(temp.path() + QStringLiteral("/private"), [&opened](const QUrl& url) {
            opened.urls << url;
            return true;
        });
        auto* detail = new MailDetailScreen(repo_, 1, QStringLiteral("INBOX"), files, clock_);
        host(detail);
        QVERIFY(mailWaitUntil([detail] { return detail->form() == MailDetailScreen::Form::Loaded; }));
        QCOMPARE(detail->bodyView()->toPlainText(), QStringLiteral("<b>x</b>"));
        QVERIFY(!detail->body()->showAllButton()->isVisible());
        QCOMPARE(detail->appBar()->title(), QStringLiteral("Report"));
        QCOMPARE(detail->attachmentChips()->chips().size(), 2);
        mailSnap(*window_, "mail_detail");

        for (QWidget* chip : detail->attachmentChips()->chips())
            static_cast<QAbstractButton*>(chip)->click();
        QVERIFY(mailWaitUntil([&opened] { return opened.urls.size() == 2; }));
        // The last folder is the message's uid. The names lose their path parts, so both files
        // land here and not further up.
        const QString dir = temp.path() + QStringLiteral("/private/mail/1");
        QVERIFY(QFile::exists(dir + QStringLiteral("/evil.exe")));
        QFile written(dir + QStringLiteral("/x.pdf"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), pdf);
        QVERIFY(opened.urls.contains(QUrl::fromLocalFile(dir + QStringLiteral("/x.pdf"))));
        // Two clicks give two addresses: the PDF itself and, for the .exe, the folder that holds
        // it. The program file is saved but not handed to the opener.
        QVERIFY(opened.urls.contains(QUrl::fromLocalFile(dir)));
        QVERIFY(!opened.urls.contains(QUrl::fromLocalFile(dir + QStringLiteral("/evil.exe"))));
        // The masked bit must come out empty: other users of the machine may not read the folder.
        QCOMPARE(QFileInfo(temp.path() + QStringLiteral("/private")).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions());

        // The reply is derived from the message: the bare address from between the brackets, the
        // subject with its prefix, and the message id, which begins with an angle bracket.
        detail->reply();
        const QVariantMap extra = navigator_.pushedExtras.back().toMap();
        QCOMPARE(extra.value("replyTo").toString(), QStringLiteral("anna@example.org"));
        QCOMPARE(extra.value("replySubject").toString(), QStringLiteral("Re: Report"));
        QVERIFY(extra.value("replyMessageId").toString().startsWith('<'));

        detail->moveAction()->click();
        BottomSheet* sheet = nullptr;
        // The assignment inside the condition is intended: the wait ends once the sheet exists and
        // leaves it in the captured pointer.
        QVERIFY(mailWaitUntil([this, &sheet] { return (sheet = window_->findChild<BottomSheet*>()) != nullptr; }));
        mailSnap(*window_, "mail_move_sheet");
        QList<QAbstractButton*> rows;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>(QStringLiteral("moveRow")))
            rows << b;
        QCOMPARE(rows.size(), 4);
        rows.last()->click();
        QVERIFY(mailWaitUntil([this] { return navigator_.pops == 1; }));
        QCOMPARE(barText(), QStringLiteral("Moved"));
    }

    // The sender, the subject and the attachments' names are the sender's text: the list and the
    // message show them without the controls that would reverse them ("invoicehs.pdf" for
    // "invoice\u202Efdp.sh").
    void senderSubjectAndAttachmentsShowHonestly_data() { addHostileNameRows(); }
    void senderSubjectAndAttachmentsShowHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const QJsonObject message{
            {"from", written},
            {"subject", written},
            {"text", "hello"},
            {"attachments", QJsonArray{QJsonObject{{"filename", written}, {"contentBase64", "TVo="}}}}};
        seed({{"messages", QJsonArray{message}}});
        MailInboxScreen* inbox = openInbox();
        QListView* list = inbox->list();
        QTRY_VERIFY(list->model()->rowCount() > 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = QRect(0, 0, 600, 80);
        const QString painted =
            PaintedText::of([&](QPainter& p) { list->itemDelegate()->paint(&p, option, list->model()->index(0, 0)); });
        // Sender and subject carry the same name, so the painted text must hold the shown form
        // twice, with a blank between.
        QVERIFY2(showsHonestly(painted, shown + QLatin1Char(' ') + shown), qPrintable(painted));
        QVERIFY(painted.contains(nameInitial(written)));

        QTemporaryDir temp;
        auto* detail =
            new MailDetailScreen(repo_, 1, QStringLiteral("INBOX"), MailAttachmentFiles(temp.path(), {}), clock_);
        // This destroys the inbox with its window, so inbox and list must not be used from here
        // on.
        host(detail);
        QVERIFY(mailWaitUntil([detail] { return detail->form() == MailDetailScreen::Form::Loaded; }));
        QCOMPARE(detail->appBar()->title(), shown);
        QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("fromLabel"))->text(), shown);
        QCOMPARE(detail->attachmentChips()->chips().size(), 1);
        auto* chip = static_cast<QAbstractButton*>(detail->attachmentChips()->chips().first());
        QCOMPARE(chip->text(), shown);
        QCOMPARE(chip->toolTip(), shown);
    }

    // A long body shows its first page, with a note and "Show all"; "Show all" adds one page per
    // turn of the event loop until the whole body is there.
    void longBodyShowsItsFirstPageUntilShowAll_data()
    {
        // The page counts follow from the sizes below: three pages and 100 characters of short
        // lines need a fourth page, and two pages and 100 characters of one line need a third.
        QTest::addColumn<bool>("longLine");
        QTest::addColumn<int>("pages");
        QTest::newRow("lines") << false << 4;
        QTest::newRow("one line") << true << 3;
    }
    void longBodyShowsItsFirstPageUntilShowAll()
    {
        QFETCH(bool, longLine);
        QFETCH(int, pages);
        const qsizetype size = longLine ? 2 * MailBodyPages::kPageChars + 100 : 3 * MailBodyPages::kPageChars + 100;
        // The server makes the long text itself and answers with the new message's uid, which the
        // detail screen then opens.
        const auto answer = server_.request(
            "POST", "/__test__/mail/big", {{"userId", user_.userId}, {"textBytes", int(size)}, {"longLine", longLine}});
        QCOMPARE(answer.status, 200);
        QTemporaryDir temp;
        auto* detail = new MailDetailScreen(repo_, answer.json().value("uid").toInteger(), QStringLiteral("INBOX"),
                                            MailAttachmentFiles(temp.path(), {}), clock_);
        host(detail);
        QVERIFY(mailWaitUntil([detail] { return detail->form() == MailDetailScreen::Form::Loaded; }));
        const QString text = detail->message()->text;
        QCOMPARE(text.size(), size);
        MailBodyView* body = detail->body();
        QCOMPARE(body->pageCount(), pages);
        QCOMPARE(body->pagesShown(), 1);
        const QString first = detail->bodyView()->toPlainText();
        // A page that ends at a line break may fall short of the limit, so up to 99 characters
        // less are accepted, but not more than the limit.
        QVERIFY(first.size() <= MailBodyPages::kPageChars);
        QVERIFY(first.size() > MailBodyPages::kPageChars - 100);
        QVERIFY(text.startsWith(first));
        QVERIFY(body->showAllButton()->isVisible());
        QVERIFY(body->cutNote()->isVisible());
        QCOMPARE(body->cutNote()->text(), QStringLiteral("This message is long: only its beginning is shown."));
        mailSnap(*window_, longLine ? "mail_long_line" : "mail_long_body");

        QTest::mouseClick(body->showAllButton(), Qt::LeftButton);
        QCOMPARE(body->pagesShown(), 2);  // the next page at once, the others on later turns
        QVERIFY(!body->showAllButton()->isEnabled());
        QVERIFY(mailWaitUntil([body] { return body->pagesShown() == body->pageCount(); }));
        QVERIFY(!body->showAllButton()->isVisible());
        const QString all = detail->bodyView()->toPlainText();
        if (longLine) {
            // A line longer than a page goes on on a new line at each page's end.
            QCOMPARE(all.count('\n'), pages - 1);
            // Taking the added breaks out must give back the text, so no character is lost or
            // doubled at a cut.
            QCOMPARE(QString(all).remove('\n'), text);
        } else {
            QCOMPARE(all, text);
        }
    }

    void bodyPagesEndAtLineBreaks_data()
    {
        // The rows show the rule: a page holds up to 10 characters and ends at the last line break
        // that fits, and the break at the cut belongs to neither page. With no break in reach the
        // page is cut at 10. An empty text still makes one empty page.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pages");  // of 10 characters at most
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("short") << "abc" << QStringList{"abc"};
        QTest::newRow("exactly a page") << "0123456789" << QStringList{"0123456789"};
        QTest::newRow("lines") << "aaaa\nbbbb\ncccc" << QStringList{"aaaa\nbbbb", "cccc"};
        // The break stands at index 10, just behind a full page. It is dropped with the cut, so
        // the second page does not begin with an empty line.
        QTest::newRow("break right after a page") << "0123456789\nab" << QStringList{"0123456789", "ab"};
        // The carriage return at index 9 and the line feed at 10 go together, even though the line
        // feed lies past the limit.
        QTest::newRow("carriage returns") << "aaaa\r\nbbb\r\ncc" << QStringList{"aaaa\r\nbbb", "cc"};
        // Of the breaks at 2 and 3 the cut takes the second; the first stays in the page, which
        // keeps the blank line. The long line then fills a page and leaves xyz.
        QTest::newRow("empty line before a long one")
            << "ab\n\n0123456789xyz" << QStringList{"ab\n", "0123456789", "xyz"};
        QTest::newRow("one long line") << "abcdefghijklmnopqrstuvwxy"
                                       << QStringList{"abcdefghij", "klmnopqrst", "uvwxy"};
        // The character after the digits takes two UTF-16 units, at indexes 9 and 10. A cut at 10
        // would part them, so the page ends at 9 and the pair opens the next one.
        QTest::newRow("surrogate pair at the cut") << QString("123456789") + QString::fromUtf8("\xF0\x9F\x98\x80")
                + "x" << QStringList{"123456789", QString::fromUtf8("\xF0\x9F\x98\x80") + "x"};
    }
    void bodyPagesEndAtLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pages);
        // The pages are worked out once and then cut from the text handed to page(), so both calls
        // need the same text.
        const MailBodyPages cut = MailBodyPages::of(text, 10);
        QStringList got;
        for (qsizetype i = 0; i < cut.count(); ++i)
            got << cut.page(text, i).toString();
        QCOMPARE(got, pages);
    }

    void detailOfAMissingMessageShowsTheCloud()
    {
        QTemporaryDir temp;
        // Nothing is seeded, so uid 7 does not exist and the load ends in Failed. Without a
        // message there is nothing to reply to, hence the hidden action.
        auto* detail =
            new MailDetailScreen(repo_, 7, QStringLiteral("INBOX"), MailAttachmentFiles(temp.path(), {}), clock_);
        host(detail);
        QVERIFY(mailWaitUntil([detail] { return detail->form() == MailDetailScreen::Form::Failed; }));
        QVERIFY(!detail->replyAction()->isVisible());
    }

    void attachmentsAreLimitedInTotal()
    {
        seed({});
        QTemporaryDir temp;
        // Setting the length with resize() saves writing millions of bytes; the file closes when f
        // goes out of scope.
        auto file = [&temp](const QString& name, qint64 size) {
            QFile f(temp.path() + QLatin1Char('/') + name);
            f.open(QIODevice::WriteOnly);
            f.resize(size);
            return f.fileName();
        };
        const QString six = file(QStringLiteral("six.bin"), 6000000);
        const QString exact = file(QStringLiteral("exact.bin"), MailComposeScreen::kMaxAttachmentBytes);
        const QString one = file(QStringLiteral("one.bin"), 1);
        auto* compose = new MailComposeScreen(repo_, {}, nullptr, clock_);
        host(compose);
        QVERIFY(QCoro::waitFor(compose->attachFile(six)));
        // 6,000,000 + 6,000,000 bytes make 12,000,000, over the total although each file alone is
        // under it. The refusal leaves the first file attached.
        QVERIFY(!QCoro::waitFor(compose->attachFile(six)));
        QCOMPARE(barText(), QStringLiteral("Attachments must be under 10 MB total"));
        QCOMPARE(compose->attachments().size(), 1);
        mailSnap(*window_, "mail_compose_attachments");
        // A FIFO is refused before anything waits on it.
        const QString pipe = temp.filePath(QStringLiteral("pipe.bin"));
        // Opening a FIFO for reading normally blocks until someone writes to it, and nobody does
        // here, so a screen that tried would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(!QCoro::waitFor(compose->attachFile(pipe)));
        // U+2068 and U+2069 isolate the file name, so its writing direction does not disturb the
        // sentence around it.
        QCOMPARE(barText(),
                 QStringLiteral(
                     "\u2068pipe.bin\u2069 is not a regular file: folders, pipes and devices cannot be opened here."));
        QCOMPARE(compose->attachments().size(), 1);
        auto* exactly = new MailComposeScreen(repo_, {}, nullptr, clock_);
        host(exactly);
        // The limit itself is allowed: exactly kMaxAttachmentBytes goes in, and 1 byte more is
        // refused.
        QVERIFY(QCoro::waitFor(exactly->attachFile(exact)));
        QVERIFY(!QCoro::waitFor(exactly->attachFile(one)));
        QCOMPARE(exactly->totalBytes(), MailComposeScreen::kMaxAttachmentBytes);
    }

    void sendFailuresSayWhy_data()
    {
        // These rows serve sendFailuresSayWhy() further down. The daily limit is recognised in two
        // ways, by status 429 or by the code in the message of a 500; the other failure gets the
        // general text.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("bar");
        QTest::newRow("daily limit status") << 429 << "slow down"
                                            << "Daily send limit reached";
        QTest::newRow("daily limit by message") << 500 << "mail_send_daily_limit"
                                                << "Daily send limit reached";
        QTest::newRow("anything else") << 500 << "boom"
                                       << "Failed to send email";
    }

    // A message with only an HTML body shows that body's text; nothing in the HTML is loaded or
    // run. A message without recipients shows no empty "To:".
    void anHtmlOnlyMessageShowsItsTextAndLoadsNothing()
    {
        // The picture, the style sheet and the script all point at the dev server, so a load of
        // any of them would show in its journal.
        const QString tracker = server_.baseUrl().toString() + QStringLiteral("/tracker.png");
        const QString html =
            QStringLiteral("<html><head><style>p{}</style><link rel=stylesheet href=\"%1\"></head><body>"
                           "<p>Hello <b>Anna</b>,</p><img src=\"%1\"><script>fetch('%1')</script>"
                           "<p>See <a href=\"https://example.org/r\">the report</a>.</p></body></html>")
                .arg(tracker);
        seed({{"messages",
               QJsonArray{QJsonObject{{"subject", "News"}, {"text", ""}, {"html", html}, {"to", ""}},
                          QJsonObject{{"subject", "Plain"}, {"text", "plain"}}}}});
        auto* detail = new MailDetailScreen(repo_, 1, QStringLiteral("INBOX"), MailAttachmentFiles({}, {}), clock_);
        host(detail);
        QVERIFY(mailWaitUntil([detail] { return detail->form() == MailDetailScreen::Form::Loaded; }));
        // Paragraphs are parted by an empty line and a link is followed by its address in
        // brackets, so the reader sees where it leads. The style and the script leave no text.
        QCOMPARE(detail->bodyView()->toPlainText(),
                 QStringLiteral("Hello Anna,\n\nSee the report (https://example.org/r)."));
        QVERIFY(!detail->findChild<QLabel*>(QStringLiteral("toLabel"))->isVisible());
        mailSnap(*window_, "mail_detail_html");
        // A load would start on its own, so proving its absence takes a wait in which a request
        // could still reach the server.
        QTest::qWait(100);
        QVERIFY(server_.journal("/tracker.png").isEmpty());

        auto* plain = new MailDetailScreen(repo_, 2, QStringLiteral("INBOX"), MailAttachmentFiles({}, {}), clock_);
        host(plain);
        QVERIFY(mailWaitUntil([plain] { return plain->form() == MailDetailScreen::Form::Loaded; }));
        auto* to = plain->findChild<QLabel*>(QStringLiteral("toLabel"));
        QVERIFY(to->isVisible());
        QCOMPARE(to->text(), QStringLiteral("To: ") + user_.userId + QStringLiteral("@zorva.local"));
    }

    // A draft keeps its files when saved and gets them back when opened; sent, it leaves Drafts.
    void aDraftKeepsItsAttachmentsAndLeavesDraftsWhenSent()
    {
        seed({});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes("%PDF-1.4 plan");
        file.write(bytes);
        file.close();

        auto* compose = new MailComposeScreen(repo_, {}, nullptr, clock_);
        host(compose);
        QVERIFY(QCoro::waitFor(compose->attachFile(path)));
        QVERIFY(compose->hasDraftContent());  // the file alone is worth keeping
        compose->toField()->setText(QStringLiteral("anna@example.org"));
        QTest::keyClick(compose, Qt::Key_Escape);
        auto* ask = window_->findChild<ConfirmationDialog*>();
        QVERIFY(ask);
        ask->confirm();
        QVERIFY(mailWaitUntil([this] { return navigator_.pops == 1; }));
        QCOMPARE(navigator_.popResults.back().toString(), QString::fromLatin1(kMailResultChanged));
        const QJsonObject saved = server_.journal("/mail/drafts").first().toObject().value("body").toObject();
        QCOMPARE(saved.value("attachments").toArray().first().toObject().value("filename").toString(),
                 QStringLiteral("plan.pdf"));

        MailComposeArgs args;
        // The saved draft is the first message in Drafts, hence uid 1. The new screen gets just
        // the uid and folder and loads the rest, so what it shows has been to the server and back.
        args.draftUid = 1;
        args.draftFolder = QStringLiteral("Drafts");
        auto* again = new MailComposeScreen(repo_, args, nullptr, clock_);
        host(again);
        QVERIFY(mailWaitUntil([again] { return again->attachments().size() == 1; }));
        QCOMPARE(again->attachments().first().filename, QStringLiteral("plan.pdf"));
        QCOMPARE(again->attachments().first().bytes, bytes);
        QCOMPARE(again->toField()->text(), QStringLiteral("anna@example.org"));
        again->sendAction()->click();
        QVERIFY(mailWaitUntil([this] { return navigator_.pops == 2; }));
        QCOMPARE(navigator_.popResults.back().toString(), QString::fromLatin1(kMailResultChanged));
        const MailPage drafts = QCoro::waitFor(repo_->getMessages(QStringLiteral("Drafts"), std::nullopt));
        QVERIFY(drafts.items.isEmpty());
        const MailPage sent = QCoro::waitFor(repo_->getMessages(QStringLiteral("Sent"), std::nullopt));
        QCOMPARE(sent.items.size(), 1);
        QVERIFY(sent.items.first().hasAttachments);
    }

    // Reading a message, and what the message screen did, reach the rows and the counts at once.
    void countsFollowReadingAndTheMessageScreen()
    {
        seed({{"messages",
               QJsonArray{QJsonObject{{"subject", "one"}, {"seen", false}},
                          QJsonObject{{"subject", "two"}, {"seen", false}},
                          QJsonObject{{"subject", "three"}, {"seen", false}}}}});
        MailInboxScreen* inbox = openInbox();
        auto inboxLabel = [inbox] { return inbox->folderBar()->chips().first()->text(); };
        QCOMPARE(inboxLabel(), QStringLiteral("Inbox (3)"));
        QCOMPARE(inbox->bloc().state().unread, 3);

        inbox->openRow(0);  // uid 3, the newest
        QVERIFY(mailWaitUntil([&] { return inboxLabel() == u"Inbox (2)"; }));
        // The label can change before the server has the request, so the server's own count is
        // polled too. Without this wait the setSeen() below could overtake the read mark and be
        // undone by it.
        QVERIFY(mailWaitUntil([this] { return QCoro::waitFor(repo_->getUnreadCount()) == 2; }));

        // The message screen marked it unread again.
        QCoro::waitFor(repo_->setSeen(3, false, QStringLiteral("INBOX")));
        // Plays the return from the message screen: the handler the inbox gave with its push is
        // called with that screen's result. The server was brought to the same state just before.
        navigator_.results.back()(QString::fromLatin1(kMailResultUnread));
        QVERIFY(mailWaitUntil([&] { return inboxLabel() == u"Inbox (3)"; }));
        QVERIFY(!inbox->model()->itemAt(0)->seen);

        // Opened again, then deleted there.
        inbox->openRow(0);
        // Opening the row marks it read a second time; the delete waits until that has reached the
        // server.
        QVERIFY(mailWaitUntil([this] { return QCoro::waitFor(repo_->getUnreadCount()) == 2; }));
        QCoro::waitFor(repo_->deleteMessage(3, QStringLiteral("INBOX")));
        navigator_.results.back()(QString::fromLatin1(kMailResultRemoved));
        QVERIFY(mailWaitUntil([inbox] { return inbox->model()->rowCount() == 2; }));
        // The deleted message had been read, so its removal takes nothing more off the count: 3
        // unread, less 1 on opening, less 0 on removal.
        QVERIFY(mailWaitUntil([&] { return inboxLabel() == u"Inbox (2)"; }));
        QCOMPARE(inbox->bloc().state().unread, 2);
    }

    void sendFailuresSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, bar);
        seed({});
        server_.scriptAnswer("/mail/messages", status, QJsonObject{{"message", message}}, 1, "POST");
        MailComposeArgs args;
        // Blanks around the address and the body tell two rules apart: the address is sent
        // trimmed, the text as it was typed.
        args.replyTo = QStringLiteral(" anna@example.org ");
        args.replySubject = QStringLiteral("Re: x");
        auto* compose = new MailComposeScreen(repo_, args, nullptr, clock_);
        host(compose);
        compose->bodyField()->setPlainText(QStringLiteral(" hi "));
        compose->sendAction()->click();
        // The second click comes while the first send is under way and must not send again: the
        // journal below holds one request.
        compose->sendAction()->click();
        QVERIFY(mailWaitUntil([this, &bar] { return barText() == bar; }));
        QVERIFY(!compose->isSending());
        QCOMPARE(navigator_.pops, 0);
        const QJsonArray sent = server_.journal("/mail/messages");
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().toObject().value("body").toObject();
        QCOMPARE(body.value("to").toString(), QStringLiteral("anna@example.org"));
        QCOMPARE(body.value("text").toString(), QStringLiteral(" hi "));
        QVERIFY(!body.contains("inReplyTo"));
    }

    void sentMessageClosesWithoutAsking()
    {
        seed({});
        auto* compose = new MailComposeScreen(repo_, {}, nullptr, clock_);
        host(compose);
        compose->toField()->setText(QStringLiteral("x@y"));
        compose->subjectField()->setText(QStringLiteral("Hello"));
        mailSnap(*window_, "mail_compose");
        compose->sendAction()->click();
        QVERIFY(mailWaitUntil([this] { return navigator_.pops == 1; }));
        QCOMPARE(barText(), QStringLiteral("Email sent"));
        QVERIFY(!window_->findChild<ConfirmationDialog*>());
    }

    void failedDraftSaveKeepsTheScreen()
    {
        QJsonObject draft;
        draft.insert("folder", "Drafts");
        draft.insert("to", "a@b");
        draft.insert("subject", "Plan");
        draft.insert("text", "draft body");
        QJsonObject body;
        body.insert("messages", QJsonArray{draft});
        seed(body);
        MailComposeArgs args;
        args.draftUid = 1;
        args.draftFolder = QStringLiteral("Drafts");
        auto* compose = new MailComposeScreen(repo_, args, nullptr, clock_);
        host(compose);
        QVERIFY(mailWaitUntil([compose] { return compose->bodyField()->toPlainText() == u"draft body"; }));
        server_.scriptAnswer("/mail/drafts", 500, QJsonObject{{"message", "disk full"}}, 1, "POST");
        QTest::keyClick(compose, Qt::Key_Escape);
        auto* ask = window_->findChild<ConfirmationDialog*>();
        QVERIFY(ask);
        mailSnap(*window_, "mail_save_draft");
        ask->confirm();
        QVERIFY(mailWaitUntil([this] { return !barText().isEmpty(); }));
        QVERIFY2(barText().startsWith(QStringLiteral("Error")), qPrintable(barText()));
        QCOMPARE(navigator_.pops, 0);
        QCOMPARE(compose->subjectField()->text(), QStringLiteral("Plan"));
        // Saving an opened draft names the one it replaces, uid 1, so that Drafts does not end up
        // with two copies.
        QCOMPARE(
            server_.journal("/mail/drafts").first().toObject().value("body").toObject().value("replaceUid").toInt(), 1);

        // Saved now: the bar says so and the screen closes.
        compose->appBar()->backButton()->click();
        ask = window_->findChild<ConfirmationDialog*>();
        // The dialog of the first save may still be closing and findChild() can return it, so the
        // wait asks for one that is not closing.
        QVERIFY(mailWaitUntil(
            [this, &ask] { return (ask = window_->findChild<ConfirmationDialog*>()) && !ask->isClosing(); }));
        ask->confirm();
        QVERIFY(mailWaitUntil([this] { return navigator_.pops == 1; }));
        QCOMPARE(barText(), QStringLiteral("Draft saved"));
    }

    void addressSetUpChecksTheLastNameOnly()
    {
        QCOMPARE(
            server_.request("POST", "/__test__/mail/account", {{"userId", user_.userId}, {"hasMailbox", false}}).status,
            200);
        testing::InMemorySecureStorage store;
        auto secure = std::make_shared<SecureStorageService>(store);
        auto* setup =
            new MailAddressSetupScreen(repo_, secure, clock_, [] { return QStringLiteral("/dashboard/messenger"); });
        host(setup);
        // The page fills the frameless window: its bar across the top moves, minimises, maximises
        // and closes it.
        auto* bar = setup->findChild<DesktopWindowChrome*>();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->mapTo(setup, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(bar->width(), setup->width());
        for (QWidget* button :
             {static_cast<QWidget*>(bar->minimizeButton()), static_cast<QWidget*>(bar->maximizeButton()),
              static_cast<QWidget*>(bar->closeButton())})
            QVERIFY(button->isVisible());
        // Two letters are below the minimum of 3, so no request goes out even after a full second.
        setup->field()->setText(QStringLiteral("Ab"));
        clock_.advance(1000ms);
        QTest::qWait(50);
        QVERIFY(server_.journal("/mail/availability").isEmpty());
        // The check waits for 400 ms of quiet on the test's clock: at 399 nothing has been sent,
        // and 1 ms more sends it. The short qWait() gives a request sent too early the time to
        // reach the journal.
        setup->field()->setText(QStringLiteral(" Abc"));
        clock_.advance(399ms);
        QTest::qWait(30);
        QVERIFY(server_.journal("/mail/availability").isEmpty());
        clock_.advance(1ms);
        QVERIFY(mailWaitUntil([setup] { return setup->canCreate(); }));
        // A single query, for abc: the blank in front is dropped and the capital lowered before
        // asking.
        QCOMPARE(queries("/mail/availability"), QStringList({"/mail/availability?localpart=abc"}));
        QCOMPARE(setup->statusText(), QStringLiteral("Address is available"));
        mailSnap(*window_, "mail_setup");

        // An answer for an earlier text does not stand for the name now in the field.
        server_.delay("/mail/availability", 300, 1);
        // The request for abcd is held back for 300 ms of real time while the text changes. The
        // 500 ms wait lets its answer arrive, but the test's clock stands still, so abcde has not
        // been asked yet and a status shown now could come from the old answer alone.
        setup->field()->setText(QStringLiteral("abcd"));
        clock_.advance(400ms);
        QTest::qWait(50);
        setup->field()->setText(QStringLiteral("abcde"));
        QTest::qWait(500);
        QVERIFY(!setup->canCreate());
        QCOMPARE(setup->statusText(), QString());
        // Enter before the name is known to be free creates nothing.
        const qsizetype accountCalls = server_.journal("/mail/account").size();
        // Compared with the count taken just before, as earlier requests to this path may already
        // be in the journal.
        QTest::keyClick(setup->field()->edit(), Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(server_.journal("/mail/account").size(), accountCalls);
        clock_.advance(400ms);
        QVERIFY(mailWaitUntil([setup] { return setup->canCreate(); }));

        // Enter in the field creates the address, as the button does.
        QTest::keyClick(setup->field()->edit(), Qt::Key_Return);
        QVERIFY(mailWaitUntil([this] { return !navigator_.gone.isEmpty(); }));
        QCOMPARE(navigator_.gone, QStringList({"/dashboard/messenger"}));
        QCOMPARE(
            server_.journal("/mail/account").last().toObject().value("body").toObject().value("localpart").toString(),
            QStringLiteral("abcde"));
        QVERIFY(QCoro::waitFor(secure->isMailSetupConfirmed()));
    }

    void refusedCreationSaysTaken()
    {
        QCOMPARE(
            server_.request("POST", "/__test__/mail/account", {{"userId", user_.userId}, {"hasMailbox", false}}).status,
            200);
        testing::InMemorySecureStorage store;
        auto secure = std::make_shared<SecureStorageService>(store);
        auto* setup = new MailAddressSetupScreen(repo_, secure, clock_, {});
        host(setup);
        setup->field()->setText(QStringLiteral("admin"));
        clock_.advance(400ms);
        QVERIFY(mailWaitUntil([setup] { return !setup->statusText().isEmpty(); }));
        QCOMPARE(setup->statusText(), QStringLiteral("This name is reserved"));
        setup->field()->setText(QStringLiteral("fresh"));
        clock_.advance(400ms);
        QVERIFY(mailWaitUntil([setup] { return setup->canCreate(); }));
        // The name was free when checked and is taken at creation, which the scripted 409 plays.
        // The later answer decides: the status says taken, creation is switched off and the screen
        // stays.
        server_.scriptAnswer("/mail/account", 409, QJsonObject{{"message", "taken"}}, 1, "POST");
        setup->createButton()->click();
        QVERIFY(mailWaitUntil([setup] { return setup->statusText() == u"This address is already taken"; }));
        QVERIFY(!setup->canCreate());
        QVERIFY(navigator_.gone.isEmpty());
    }

    void appPasswordIsShownOnceAndKeptNowhere()
    {
        seed({});
        LogCapture logs;
        auto* screen = new MailAppPasswordsScreen(repo_, clock_);
        host(screen);
        QVERIFY(mailWaitUntil([screen] { return !screen->isLoading(); }));
        QVERIFY(screen->settingsCard());
        static_cast<QAbstractButton*>(screen->addButton())->click();
        auto* prompt = window_->findChild<MailTextPrompt*>();
        QVERIFY(prompt);
        prompt->field()->setText(QStringLiteral(" Laptop "));
        mailSnap(*window_, "mail_app_password_create");
        prompt->confirm();
        QLabel* secret = nullptr;
        QVERIFY(mailWaitUntil([this, &secret] {
            return (secret = window_->findChild<QLabel*>(QStringLiteral("passwordText"))) != nullptr;
        }));
        const QString password = secret->text();
        // The searches below depend on this: an empty password would be found in any text.
        QVERIFY(password.size() >= 8);
        const auto* settings = window_->findChild<TextBlock*>(QStringLiteral("sheetSettingsText"));
        QVERIFY(settings);
        QVERIFY(settings->text().startsWith(QStringLiteral("IMAP: mail.zorva.local:993 (SSL)")));
        mailSnap(*window_, "mail_app_password_sheet");
        window_->findChild<LoadingButton*>(QStringLiteral("copyPasswordButton"))->click();
        QCOMPARE(barText(), QStringLiteral("Password copied"));
        QCOMPARE(screen->rows().size(), 1);
        // The list keeps the new entry without its password, so closing the sheet takes the
        // password off the screen.
        QVERIFY(!screen->passwords().first().password);
        window_->findChild<BottomSheet*>()->close();
        QTest::qWait(300);

        // A second screen loads the list afresh, as a later visit would; the entry is there with
        // its date, and the password is not.
        auto* again = new MailAppPasswordsScreen(repo_, clock_);
        host(again);
        QVERIFY(mailWaitUntil([again] { return !again->isLoading(); }));
        QCOMPARE(again->rows().size(), 1);
        QVERIFY(again->rows().first()->findChild<TextBlock*>(QStringLiteral("appPasswordDate")));
        QVERIFY(!window_->findChild<QLabel*>(QStringLiteral("passwordText")));
        mailSnap(*window_, "mail_app_passwords");

        QVERIFY(!logs.contains(password));
        for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation,
                                    QStandardPaths::ConfigLocation, QStandardPaths::TempLocation}) {
            // The test's own folders (its HOME, XDG folders and TMPDIR are private to it).
            const QString folder = QStandardPaths::writableLocation(location);
            QCOMPARE(testing::filesHolding(folder, password.toUtf8()), QStringList());
        }

        // Revoking asks first; Cancel keeps the row.
        again->rows().first()->findChild<QAbstractButton*>(QStringLiteral("revokeButton"))->click();
        auto* ask = window_->findChild<ConfirmationDialog*>();
        QVERIFY(ask);
        mailSnap(*window_, "mail_app_password_revoke");
        ask->confirm();
        QVERIFY(mailWaitUntil([again] { return again->rows().isEmpty(); }));
    }

    void replyRules_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("reply");
        QTest::newRow("name and address") << "Anna <anna@x.org>"
                                          << "anna@x.org"
                                          << "Hi"
                                          << "Re: Hi";
        // Without brackets the trimmed text is the address, and a subject that begins with Re:
        // gets no second prefix.
        QTest::newRow("bare address") << "  bob@x.org "
                                      << "bob@x.org"
                                      << "Re: Hi"
                                      << "Re: Hi";
        // Empty brackets hold no address, so the whole trimmed text stays. The prefix is compared
        // with its case, so RE: does not count and a new one goes in front.
        QTest::newRow("empty brackets") << " Eve <> "
                                        << "Eve <>"
                                        << "RE: Hi"
                                        << "Re: RE: Hi";
        QTest::newRow("empty subject") << "<a@b>"
                                       << "a@b"
                                       << ""
                                       << "Re: ";
    }

    void replyRules()
    {
        QFETCH(QString, from);
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QFETCH(QString, reply);
        QCOMPARE(mail_format::extractAddress(from), address);
        QCOMPARE(mail_format::replySubject(subject), reply);
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("local");
        // Both kinds of slash part a path, whatever the platform, and the last part is the name.
        QTest::newRow("windows path") << "..\\..\\evil.exe"
                                      << "evil.exe";
        QTest::newRow("unix path") << "../x.pdf"
                                   << "x.pdf";
        QTest::newRow("mixed") << "a/b\\c.txt"
                               << "c.txt";
        // One or two dots alone would mean a folder, so an underscore takes their place.
        QTest::newRow("dot dot") << ".."
                                 << "_";
        QTest::newRow("dot") << "dir/."
                             << "_";
        QTest::newRow("empty") << "dir/"
                               << "_attachment";
        QTest::newRow("control characters") << QStringLiteral("in\nvo\u0001ice.pdf") << "invoice.pdf";
        // U+202E reverses what follows, so the name would read as if it ended in .pdf; without it
        // the real ending shows.
        QTest::newRow("reversed extension") << QStringLiteral("report\u202Efdp.exe") << "reportfdp.exe";
        // The 304 characters come down to 200, and the cut falls in the stem: 196 letters and the
        // 4 characters of .pdf.
        QTest::newRow("long") << QString(300, QLatin1Char('a')) + ".pdf" << QString(196, QLatin1Char('a')) + ".pdf";
    }

    void attachmentNames()
    {
        QFETCH(QString, filename);
        QFETCH(QString, local);
        QCOMPARE(MailAttachmentFiles::localName(filename), local);
    }

    void draftAndSendRules_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing") << ""
                                 << "" << false << false;
        // Blanks and line breaks alone are not worth keeping, so this body counts as empty.
        QTest::newRow("blank body") << ""
                                    << " \n\t" << false << false;
        QTest::newRow("subject only") << "Hi"
                                      << "" << false << true;
        QTest::newRow("body only") << ""
                                   << "text" << false << true;
        QTest::newRow("after sending") << "Hi"
                                       << "text" << true << false;
    }

    void draftAndSendRules()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, sent);
        QFETCH(bool, asks);
        QCOMPARE(mail_format::hasDraftContent(subject, body, sent), asks);
    }

    void sendFailureTexts_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("limit");
        // The rule reads the failure's text: status 429 is enough by itself, and with another
        // status the code in the message is.
        QTest::newRow("429") << "ApiException(429): Too many requests" << true;
        QTest::newRow("code in message") << "ApiException(500): mail_send_daily_limit" << true;
        QTest::newRow("time-out") << "ApiException(null): error.timeout" << false;
        QTest::newRow("no connection") << "ApiException(null): error.noConnection" << false;
    }

    void sendFailureTexts()
    {
        QFETCH(QString, failure);
        QFETCH(bool, limit);
        QCOMPARE(mail_format::isSendLimitFailure(failure), limit);
    }

    void statuses_data()
    {
        QTest::addColumn<bool>("available");
        // A QString column cannot say that there is no value, so a dash stands for it; the test
        // turns it into nullopt and back.
        QTest::addColumn<QString>("reason");  // "-": none
        QTest::addColumn<QString>("text");    // "-": no line
        QTest::newRow("available") << true << "-"
                                   << "Address is available";
        // A refusal without a reason falls back to the rule for valid names.
        QTest::newRow("no reason") << false << "-"
                                   << "Only latin letters, digits, dot, dash, underscore (3–64 chars)";
        QTest::newRow("taken in capitals") << false << "TAKEN"
                                           << "This address is already taken";
        QTest::newRow("reserved") << false << "reserved"
                                  << "This name is reserved";
        // A reason the app does not know gives no line at all.
        QTest::newRow("unknown reason") << false << "BLOCKED"
                                        << "-";
    }

    void statuses()
    {
        QFETCH(bool, available);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        const MailAvailabilityEntity answer{QStringLiteral("x"), available,
                                            reason == u"-" ? std::nullopt : std::optional<QString>(reason)};
        // The texts are looked up from a widget, so a bare one with an English scope is enough and
        // no screen is needed.
        QWidget holder;
        (new LocalizationScope(&holder))->setLocale(QStringLiteral("en"));
        const AppLocalizations* t = AppLocalizations::of(&holder);
        QVERIFY(t);
        const std::optional<QString> line = mail_format::availabilityText(mail_format::availabilityStatus(answer), *t);
        QCOMPARE(line.value_or(QStringLiteral("-")), text);
    }

    void listDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2026, 3, 7), QTime(18, 0));
        QTest::newRow("today") << QDateTime(QDate(2026, 3, 7), QTime(9, 5)) << "09:05";
        // The calendar day decides, not the distance: 18 hours and 1 minute ago is already another
        // day, so the label turns to day and month.
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 6), QTime(23, 59)) << "06.03";
        // The label leaves the year out, so a date one year back reads like one from this year.
        QTest::newRow("another year") << QDateTime(QDate(2025, 3, 7), QTime(9, 5)) << "07.03";
    }

    void listDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, label);
        const Instant now = Instant::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(18, 0)));
        QCOMPARE(mail_format::listDate(Instant::fromDateTime(date), now), label);
        QCOMPARE(MailTile::avatarLetter(QString()), QStringLiteral("?"));
        QCOMPARE(MailTile::avatarLetter(QStringLiteral("anna")), QStringLiteral("A"));
    }
};

// Generates main() with the application object that widgets need. The moc include below is
// required because a class with Q_OBJECT is declared in a .cpp and not in a header.
QTEST_MAIN(MailScreensTest)
#include "mail_screens_test.moc"
