/*
 * Checks the assistant chat's helpers and widgets with Qt Test. File labels, local file names,
 * action routes and action titles are checked as plain functions, several of them from tables of
 * rows. The feed and the input bar are built as real widgets: the feed reads a thread that the
 * test changes under it, and is then judged by its shown view, its rows, its selection and the
 * clipboard. Time, navigation and the browser are replaced by a fake clock, a recording navigator
 * and a lambda, so draft saving runs without real waiting and nothing is really opened.
 */
#include "app/core/files/plain_downloader.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/ink_probe.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/assistant/data/assistant_draft_storage.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/chat/assistant_action_navigation.h"
#include "app/features/assistant/presentation/chat/assistant_action_title.h"
#include "app/features/assistant/presentation/chat/assistant_chat_feed.h"
#include "app/features/assistant/presentation/chat/assistant_feed_delegate.h"
#include "app/features/assistant/presentation/chat/assistant_feed_model.h"
#include "app/features/assistant/presentation/chat/assistant_file_card.h"
#include "app/features/assistant/presentation/chat/assistant_input_bar.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/byte_size_units.h"
#include "app/l10n/localization_scope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using zorva::testing::RecordingNavigator;

namespace {

// Builds a message with just an id, a thread, a sender and a text. With no assistantRole in its
// metadata it counts as the user's own, so a test that needs an assistant reply adds that metadata
// itself.
MessageEntity stored(const QString& id, const QString& content)
{
    // The fields not set here keep their defaults, so such a row has no file card and no action
    // card.
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("thread");
    m.senderId = QStringLiteral("u");
    m.content = content;
    return m;
}

}  // namespace

// Lets the enum be a column type, so that the action table can hand its values to QFETCH.
Q_DECLARE_METATYPE(AssistantActionType)

// The assistant thread's views: sizes and names of files, where actions lead, what the feed shows,
// and the input bar's draft.
class AssistantChatViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // per row. The rows sit around the rounding: 500 / 1024 is about 0.49 and shows as 0 KB, while
    // 1536 / 1024 is exactly 1.5 and rounds up to 2 KB.
    void labelsFileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        // A negative count stands for an unknown size, because the column holds a plain number and
        // not an optional.
        QTest::newRow("none") << qint64(-1) << QString();
        QTest::newRow("500 B") << qint64(500) << "0 KB";
        QTest::newRow("1,536 B") << qint64(1536) << "2 KB";
        // From 1024 * 1024 bytes on, the label changes to megabytes with one decimal: 2621440 /
        // 1048576 gives 2.5.
        QTest::newRow("1,048,576 B") << qint64(1048576) << "1.0 MB";
        QTest::newRow("2,621,440 B") << qint64(2621440) << "2.5 MB";
    }
    void labelsFileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        // The units are given directly, so the expected labels do not depend on a language.
        const ByteSizeUnits units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")};
        QCOMPARE(assistantFileSizeLabel(bytes < 0 ? std::nullopt : std::optional<std::int64_t>(bytes), units), label);
    }

    // A local name must be usable in the file system and must differ for different links, even
    // when the message gives both files the same name.
    void namesDownloadedFilesSafelyAndApart()
    {
        // Each Cyrillic letter turns into one underscore and the extension stays: the five letters
        // here give five underscores, the six of the next name give six.
        const QString a = assistantFileLocalName(QStringLiteral("отчёт.pdf"), QStringLiteral("https://f/1"));
        const QString b = assistantFileLocalName(QStringLiteral("привет.pdf"), QStringLiteral("https://f/2"));
        QVERIFY(a.endsWith(QStringLiteral("_____.pdf")));
        QVERIFY(b.endsWith(QStringLiteral("______.pdf")));
        // The same name and link must give the same local name each time, or a file fetched before
        // could not be found again under it.
        QCOMPARE(assistantFileLocalName(QStringLiteral("x.pdf"), QStringLiteral("https://f/1")),
                 assistantFileLocalName(QStringLiteral("x.pdf"), QStringLiteral("https://f/1")));
        // With equal names the link alone has to make the difference, otherwise the second
        // download would land on the first one's path.
        QVERIFY(assistantFileLocalName(QStringLiteral("x.pdf"), QStringLiteral("https://f/1"))
                != assistantFileLocalName(QStringLiteral("x.pdf"), QStringLiteral("https://f/2")));
        // These names would point at a directory or climb out of the download directory if they
        // were used as they stand.
        for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../../etc/passwd")}) {
            // With no slash left and neither dot name as the result, the local name is a single
            // path component and stays within the directory it is joined to.
            const QString local = assistantFileLocalName(name, QStringLiteral("u"));
            QVERIFY(local != QLatin1String(".") && local != QLatin1String(".."));
            QVERIFY(!local.contains(QLatin1Char('/')));
        }
    }

    void refusesToDownloadOtherSchemes()
    {
        // The temporary directory is removed with its object, so it has to live as long as the
        // card that has its path.
        QTemporaryDir dir;
        PlainDownloader downloader;
        AssistantFileCard card(QStringLiteral("ftp://files.example/a.pdf"), QStringLiteral("a.pdf"),
                               {&downloader, nullptr, dir.path()});
        QSignalSpy failed(&card, &AssistantFileCard::failed);
        // Runs the event loop until the coroutine ends, so the failure has already been counted
        // when the next line looks at it.
        QCoro::waitFor(card.open());
        QCOMPARE(failed.count(), 1);
        // A refusal also has to leave the card idle and the disk untouched; otherwise the row
        // would keep its spinning arc or seem to have a file.
        QVERIFY(!card.isDownloading());
        QVERIFY(!QFileInfo::exists(card.localPath()));
    }

    // Ids go into routes percent-encoded, so a character with a meaning in an address cannot
    // change the route: "c/1" becomes c%2F1 and stays one path segment, and "e 1&x" becomes
    // e%201%26x and stays one query value.
    void leadsActionsToTheirItems_data()
    {
        QTest::addColumn<AssistantActionType>("type");
        QTest::addColumn<QString>("entityId");
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<QString>("pushed");  // empty: nothing opens
        QTest::addColumn<bool>("opened");
        QTest::newRow("message") << AssistantActionType::messageSent << "m1"
                                 << "c/1"
                                 << "/dashboard/messenger/c%2F1" << true;
        // A sent message opens through its conversation. The message id alone does not lead to a
        // chat, so nothing is pushed and the result is false.
        QTest::newRow("message without chat") << AssistantActionType::messageSent << "m1"
                                              << ""
                                              << "" << false;
        QTest::newRow("event") << AssistantActionType::eventCreated << "e 1&x"
                               << ""
                               << "/dashboard/calendar?eventId=e%201%26x" << true;
        // For an analyst's reply the entity id is itself the conversation to open, so an empty
        // conversation id does not matter here; the channel row works the same way.
        QTest::newRow("analyst") << AssistantActionType::analystReply << "c2"
                                 << ""
                                 << "/dashboard/messenger/c2" << true;
        // A call leads to the history as a whole, and its entity id does not appear in the route.
        QTest::newRow("call") << AssistantActionType::callMade << "x"
                              << ""
                              << "/dashboard/call-history" << true;
        // Encoding the slash keeps "../u" from stepping up a level in the route.
        QTest::newRow("contact") << AssistantActionType::contactAdded << "../u"
                                 << ""
                                 << "/dashboard/user/..%2Fu" << true;
        QTest::newRow("channel") << AssistantActionType::channelPost << "ch"
                                 << ""
                                 << "/dashboard/messenger/ch" << true;
        // A web link goes to the launcher and not to the navigator, so the pushed column is empty
        // although the action did open.
        QTest::newRow("web") << AssistantActionType::webLink << "https://example.org/a"
                             << ""
                             << "" << true;
        QTest::newRow("ftp") << AssistantActionType::webLink << "ftp://example.org/a"
                             << ""
                             << "" << false;
        // Text that is no web address must be refused before the launcher is called, just like the
        // ftp address above.
        QTest::newRow("not an address") << AssistantActionType::webLink << "just words"
                                        << ""
                                        << "" << false;
    }
    void leadsActionsToTheirItems()
    {
        QFETCH(AssistantActionType, type);
        QFETCH(QString, entityId);
        QFETCH(QString, conversationId);
        QFETCH(QString, pushed);
        QFETCH(bool, opened);
        RecordingNavigator navigator;
        QList<QUrl> launched;
        // An empty column becomes an absent conversation id, so the rows without a chat test the
        // missing value and not an empty string.
        AssistantAction action{type, entityId, QStringLiteral("t"),
                               conversationId.isEmpty() ? std::nullopt : std::optional<QString>(conversationId)};
        // The launcher given here always reports success, so a false result for a web link can
        // only come from the address being refused.
        const bool result = navigateToAssistantAction(
            &navigator,
            [&launched](const QUrl& url) {
                launched << url;
                return true;
            },
            action);
        QCOMPARE(result, opened);
        QCOMPARE(navigator.pushed, pushed.isEmpty() ? QStringList() : QStringList{pushed});
        // The condition groups as (web link and opened) ? 1 : 0, so exactly one launch is expected
        // for a web link that opens and none for the other rows.
        QCOMPARE(launched.size(), type == AssistantActionType::webLink && opened ? 1 : 0);
        // The chat is opened with the message's id as an extra, which tells it the message to
        // highlight; the route itself holds only the conversation.
        if (type == AssistantActionType::messageSent && opened)
            QCOMPARE(navigator.pushedExtras.at(0).toMap().value("highlightMessageId").toString(), entityId);
    }

    // A card says what kind of action it was in the reader's language; threads stored by earlier
    // versions carry the kind in Russian inside the title, which is recognised and replaced.
    void namesActionsInTheReadersLanguage_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("message") << "message_sent"
                                 << "See you at 5"
                                 << "en"
                                 << "Message: See you at 5";
        QTest::newRow("message in Arabic") << "message_sent"
                                           << "See you"
                                           << "ar"
                                           << "رسالة: See you";
        // The stored Russian label and its colon are cut off before the reader's label is put in
        // front; otherwise both labels would show.
        QTest::newRow("message stored in Russian") << "message_sent"
                                                   << "Сообщение: See you"
                                                   << "en"
                                                   << "Message: See you";
        // The label word is followed by "!" and not by a colon, so it is part of the user's text
        // and has to survive whole behind the new label.
        QTest::newRow("only begins like a label") << "message_sent"
                                                  << "Сообщение!"
                                                  << "en"
                                                  << "Message: Сообщение!";
        QTest::newRow("search") << "web_link"
                                << "weather"
                                << "en"
                                << "Found: weather";
        QTest::newRow("search stored in Russian") << "web_link"
                                                  << "Найдено: weather"
                                                  << "de"
                                                  << "Gefunden: weather";
        QTest::newRow("call") << "call_made"
                              << "Anna"
                              << "en"
                              << "Call: Anna";
        // With an empty title only the label remains, without a colon hanging after it.
        QTest::newRow("call without a name") << "call_made"
                                             << ""
                                             << "en"
                                             << "Call";
        QTest::newRow("call stored in Russian") << "call_made"
                                                << "Звонок"
                                                << "en"
                                                << "Call";
        // Contacts, events and analyst replies show their title alone. Their label appears only
        // where the stored title was nothing but the Russian label, as in the next row.
        QTest::newRow("contact") << "contact_added"
                                 << "Anna"
                                 << "en"
                                 << "Anna";
        QTest::newRow("contact stored in Russian") << "contact_added"
                                                   << "Контакт"
                                                   << "en"
                                                   << "Contact";
        QTest::newRow("event stored in Russian") << "event_created"
                                                 << "Событие"
                                                 << "ru"
                                                 << "Событие";
        QTest::newRow("event") << "event_created"
                               << "Dentist"
                               << "ar"
                               << "Dentist";
        QTest::newRow("analyst") << "analyst_reply"
                                 << "Report"
                                 << "en"
                                 << "Report";
        // An unknown language falls back to the English label and not to an empty one.
        QTest::newRow("language the table lacks") << "call_made"
                                                  << ""
                                                  << "xx"
                                                  << "Call";
    }
    void namesActionsInTheReadersLanguage()
    {
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        // The action is read from message metadata, as the feed does it, so the type names in the
        // table go through the parser as well.
        const QJsonObject metadata{{"action", QJsonObject{{"type", type}, {"entityId", "x"}, {"title", stored}}}};
        const std::optional<AssistantAction> action = AssistantAction::fromMetadata(metadata);
        QVERIFY(action);
        QCOMPARE(assistantActionTitle(*action, language), shown);
    }

    // Walks one feed through its states. The order matters, since each step builds on the status,
    // the pending lines and the messages the steps before it left behind.
    void showsTheThreadByItsState()
    {
        // The feed keeps a reference to the thread, so the thread is declared first and is
        // destroyed last.
        AssistantThread thread;
        AssistantChatFeed feed(thread, {});
        feed.setStatus(AssistantChatStatus::loading);
        QCOMPARE(feed.shownView(), "progress");
        feed.setStatus(AssistantChatStatus::ready);
        QCOMPARE(feed.shownView(), "empty");
        feed.setStatus(AssistantChatStatus::error);
        QCOMPARE(feed.shownView(), "error");
        QSignalSpy retry(&feed, &AssistantChatFeed::retryRequested);
        feed.retryButton()->click();
        QCOMPARE(retry.count(), 1);
        // Sending shows the list even with an empty thread, because the typing row alone already
        // makes one row.
        feed.setStatus(AssistantChatStatus::sending);
        QCOMPARE(feed.shownView(), "list");
        QCOMPARE(feed.model().rowCount(), 1);
        QVERIFY(feed.model().kindAt(0) == AssistantFeedModel::Kind::typing);

        feed.setStatus(AssistantChatStatus::ready);
        // A spoken line that is not stored yet is enough to replace the empty hint with the list.
        feed.setPending({{QStringLiteral("user"), QStringLiteral("spoken")}});
        QCOMPARE(feed.shownView(), "list");
        // Two messages, one spoken line and the typing row make four rows, in that order: 0 and 1
        // are messages, 2 is pending and 3 is typing.
        thread.reset({stored("1", "a"), stored("2", "b")});
        feed.setStatus(AssistantChatStatus::sending);
        QCOMPARE(feed.model().rowCount(), 4);
        QVERIFY(feed.model().kindAt(1) == AssistantFeedModel::Kind::message);
        QVERIFY(feed.model().kindAt(2) == AssistantFeedModel::Kind::pending);
        QVERIFY(feed.model().kindAt(3) == AssistantFeedModel::Kind::typing);
        // The model follows the thread without a call on the feed. The new message goes in at row
        // 2, behind the stored ones and ahead of the pending and typing rows.
        thread.append(stored("3", "c"));
        QCOMPARE(feed.model().rowCount(), 5);
        QCOMPARE(feed.model().messageAt(2)->id, "3");
    }

    // The thread's text is selected with the mouse as a user does it: a drag within a row (also
    // past its end), a double click; the copy key and the context menu's copy put it on the
    // clipboard; a drag over a link selects and opens nothing.
    void threadTextIsSelectableAndCopyable()
    {
        AssistantThread thread;
        MessageEntity reply = stored("1", "Hello world, see https://example.com today");
        // This role puts the reply on the assistant's side, where addresses in the text are made
        // into links; the second message stays plain.
        reply.metadata = QJsonObject{{"assistantRole", "assistant"}};
        thread.reset({reply, stored("2", "mine")});
        QList<QUrl> launched;
        AssistantChatFeed::Services services;
        services.launch = [&launched](const QUrl& url) {
            launched << url;
            return true;
        };
        AssistantChatFeed feed(thread, services);
        feed.resize(600, 400);
        feed.setStatus(AssistantChatStatus::ready);
        feed.show();
        // Row rectangles and mouse positions mean something only once the window is laid out and
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        AssistantFeedList* list = feed.list();
        // Starts from an empty clipboard, so text left there earlier cannot make a later
        // comparison pass.
        QGuiApplication::clipboard()->clear();

        const QModelIndex first = feed.model().index(0, 0);
        QStyleOptionViewItem option;
        option.rect = list->visualRect(first);
        option.widget = list;
        // The delegate measures from the row's top left corner, so the row's position has to be
        // added to reach viewport coordinates. One pixel in from the left is still nearest to the
        // gap before the first character.
        const AssistantFeedDelegate::Geometry g = feed.delegate().geometry(option, first);
        const QPoint textStart = option.rect.topLeft() + g.text.topLeft() + QPoint(1, 4);
        QWidget* viewport = list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, textStart);
        // Moves away from the row keep the selection in it, up to its end.
        QMouseEvent drag(QEvent::MouseMove, QPointF(option.rect.bottomRight() + QPoint(0, 200)),
                         viewport->mapToGlobal(QPointF(option.rect.bottomRight() + QPoint(0, 200))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // The event is built by hand so that it reports the left button as held. Its position, 200
        // px under the row, lies past the last line, and there the cursor goes to the end of the
        // text.
        QCoreApplication::sendEvent(viewport, &drag);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, option.rect.bottomRight() + QPoint(0, 200));
        QCOMPARE(feed.delegate().selectedText(), reply.content);
        QVERIFY(launched.isEmpty());
        QTest::keySequence(list, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), reply.content);

        // A click without a drag clears it; the context menu's copy then takes the whole row.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, textStart);
        // The click has to drop the selection first, because a selection takes precedence over the
        // row given to textToCopy.
        QCOMPARE(feed.delegate().selectedText(), QString());
        QCOMPARE(list->textToCopy(1), QStringLiteral("mine"));
        QVERIFY(list->copy(1));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));

        const QModelIndex second = feed.model().index(1, 0);
        option.rect = list->visualRect(second);
        const AssistantFeedDelegate::Geometry g2 = feed.delegate().geometry(option, second);
        // The point is worked out from the second row's own geometry, as the user's bubble sits on
        // the other side of the list.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, option.rect.topLeft() + g2.text.topLeft() + QPoint(2, 4));
        QCOMPARE(feed.delegate().selectedText(), QStringLiteral("mine"));
    }

    // The hint keeps the same margin from the field's edge at the reading start in both directions:
    // in Arabic it touched the field's right edge.
    void hintKeepsItsMarginAtTheReadingStart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void hintKeepsItsMarginAtTheReadingStart()
    {
        QFETCH(QString, language);
        QWidget root;
        // The theme and the language are put on the root before the bar is made, so the bar finds
        // both when it looks up its parents. The scope belongs to the root and goes with it.
        ThemeController::attach(&root, ThemeMode::Dark);
        (new LocalizationScope(&root))->setLocale(language);
        auto* column = new QVBoxLayout(&root);
        FakeClock clock;
        // A null draft storage is allowed here: the bar then has no text to restore, and the field
        // shows its hint.
        auto* bar = new AssistantInputBar(nullptr, clock, &root);
        column->addWidget(bar);
        root.resize(600, 120);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QPlainTextEdit* field = bar->field();
        QCOMPARE(field->placeholderText(), AppLocalizations::of(&root)->assistantChatHint());
        // The field as a user sees it: the box of its own colour in the bar.
        const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The field is found by its fill colour in the picture, so the margin is measured from the
        // edge the user sees and not from the widget's rectangle.
        const QColor fill = field->palette().color(QPalette::Base);
        const QRect box = testing::inkOfColour(image, image.rect(), fill, 2);
        // The box must be clearly narrower than the bar; otherwise the colour matched the whole
        // bar and the margin would be measured from the wrong edge.
        QVERIFY(!box.isEmpty() && box.width() < image.width() - 40);
        // Whatever differs from the fill inside the box is taken as the hint's letters.
        const QRect ink = testing::inkApartFrom(image, box, fill);
        QVERIFY(!ink.isEmpty());
        const bool rtl = language == QLatin1String("ar");
        // Measured at the side where reading starts: the right edge in Arabic, the left one in
        // English. A box starting at 20 with ink from 25 on gives 5, within the allowed 3 to 8.
        const int inset = rtl ? box.right() - ink.right() : ink.left() - box.left();
        QVERIFY2(inset >= 3 && inset <= 8, qPrintable(QStringLiteral("the hint %1 px from its edge").arg(inset)));
        // And at that edge: the other end is far away.
        QVERIFY(rtl ? ink.left() > box.left() + box.width() / 3 : ink.right() < box.right() - box.width() / 3);
    }

    // Follows a draft from restoring to sending. The fake clock moves only when told to, so the
    // 500 ms between a change and its saving can be checked to the millisecond.
    void keepsTheDraftUntilSent()
    {
        QTemporaryDir dir;
        BoxStore boxes(dir.path());
        BoxOptions texts;
        texts.values = BoxValues::Text;
        Box& box = boxes.openBox(QStringLiteral("assistant_draft"), texts);
        AssistantDraftStorage drafts(box);
        // Saved before the bar exists, since the bar takes the stored draft over when it is built.
        drafts.save(QStringLiteral("earlier"));
        FakeClock clock;
        {
            AssistantInputBar bar(&drafts, clock);
            QCOMPARE(bar.text(), "earlier");
            bar.field()->setPlainText(QStringLiteral("  draft  "));
            // At 499 ms the old draft must still be stored; one millisecond more writes the new
            // one, with its outer spaces kept.
            clock.advance(std::chrono::milliseconds(499));
            QCOMPARE(drafts.read(), std::optional<QString>("earlier"));
            clock.advance(std::chrono::milliseconds(1));
            QCOMPARE(drafts.read(), std::optional<QString>("  draft  "));
            // A text of nothing but spaces counts as no draft, so the stored one is removed and
            // not overwritten with blanks.
            bar.field()->setPlainText(QStringLiteral("   "));
            clock.advance(std::chrono::milliseconds(500));
            QCOMPARE(drafts.read(), std::nullopt);

            bar.field()->setPlainText(QStringLiteral("send me"));
            bar.setSendEnabled(false);
            QVERIFY(!bar.canSend());
            bar.setSendEnabled(true);
            QSignalSpy sent(&bar, &AssistantInputBar::sent);
            // Sending reports the text, empties the field and removes the draft at once, without
            // the wait that typing has.
            bar.send();
            QCOMPARE(sent.count(), 1);
            QCOMPARE(sent.at(0).at(0).toString(), "send me");
            QCOMPARE(bar.text(), QString());
            QCOMPARE(drafts.read(), std::nullopt);
            // Goes past the wait once more: a save still due from the typing before the send would
            // bring the sent text back as a draft.
            clock.advance(std::chrono::seconds(1));
            QCOMPARE(drafts.read(), std::nullopt);

            // A bar that goes within the wait loses the last change.
            bar.field()->setPlainText(QStringLiteral("lost"));
        }
        // The bar is gone by now while the clock lives on, so a timer left behind would fire here
        // on a destroyed bar or store the lost text.
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(drafts.read(), std::nullopt);
    }
};

// Provides the main function with the application object that widgets, fonts and the clipboard
// need. The class is declared in a source file, so its generated meta-object code has to be
// included after it.
QTEST_MAIN(AssistantChatViewsTest)
#include "assistant_chat_views_test.moc"
