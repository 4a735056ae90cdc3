/*
 * Tests the message actions from the pure rules up to real sheets in a window. The table-driven
 * cases compare short strings of row names or file names. The controller and the file saver run
 * with lambdas as hooks, which record events, routes and bars in local lists instead of reaching a
 * server. Tasks are driven to their end with QCoro::waitFor, so the checks after them see the
 * final state. The last tests measure sheets inside windows of several sizes and, on request, save
 * pictures of them.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/chat_room/presentation/chat_header/mute_duration_sheet.h"
#include "app/features/chat_room/presentation/message_actions/delete_message_sheet.h"
#include "app/features/chat_room/presentation/message_actions/forward_picker_sheet.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_controller.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_sheet.h"
#include "app/features/chat_room/presentation/message_actions/message_file_saver.h"
#include "app/features/chat_room/presentation/message_actions/message_info_sheet.h"
#include "app/features/messenger/testing/localized_root.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <unistd.h>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// An own text message by default: the sender is "me", and it was sent at 10:00, the time the read
// cursors below are measured against.
MessageEntity message(const QString& content)
{
    MessageEntity m;
    m.id = QStringLiteral("m1");
    m.conversationId = QStringLiteral("c1");
    m.senderId = QStringLiteral("me");
    m.content = content;
    m.sentAt = Instant::fromUtc(2026, 3, 2, 10, 0);
    return m;
}

// An empty name leaves the optional unset, which is how a direct chat without a title is built.
ConversationEntity conversation(const QString& id, const QString& type, const QString& name)
{
    ConversationEntity c;
    c.id = id;
    c.type = type;
    if (!name.isEmpty())
        c.name = name;
    return c;
}

// Flattens a spec into one string such as "emojis reply,copy,forward,delete", so that a failed
// comparison shows both the set of rows and their order.
QString rowsOf(const MessageActionsSpec& spec)
{
    QStringList names;
    for (const MessageAction a : spec.rows) {
        switch (a) {
        case MessageAction::Reply: names << "reply"; break;
        case MessageAction::Info: names << "info"; break;
        case MessageAction::Edit: names << "edit"; break;
        case MessageAction::Retry: names << "retry"; break;
        case MessageAction::Copy: names << "copy"; break;
        case MessageAction::Save: names << "save"; break;
        case MessageAction::Forward: names << "forward"; break;
        case MessageAction::Delete: names << "delete"; break;
        }
    }
    return (spec.emojis ? QStringLiteral("emojis ") : QString()) + names.join(',');
}

}  // namespace

// All tests share one localized root widget, which serves as the parent and anchor from which
// sheets find their texts and theme.
class MessageActionsTest : public QObject {
    Q_OBJECT

    LocalizedRoot ui_;

private slots:
    // Each case changes one trait that messageActionsFor looks at: owner, text, file, system flag
    // or callbacks.
    void actionRows_data()
    {
        QTest::addColumn<bool>("isMe");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("callbacks");  // reply, edit and react given
        QTest::addColumn<QString>("rows");
        QTest::newRow("own text") << true << "hi" << false << false << true
                                  << "emojis reply,info,edit,copy,forward,delete";
        QTest::newRow("own photo without caption")
            << true << "" << true << false << true << "emojis reply,info,save,forward,delete";
        // The caption is not empty, yet neither edit nor copy appears, because the file rules both
        // out.
        QTest::newRow("own file with caption")
            << true << "look" << true << false << true << "emojis reply,info,save,forward,delete";
        QTest::newRow("received text") << false << "hi" << false << false << true << "emojis reply,copy,forward,delete";
        QTest::newRow("received file") << false << "" << true << false << true << "emojis reply,save,forward,delete";
        // JSON content is plain text to the rules, so copy stays; with no callbacks the emojis and
        // reply are gone.
        QTest::newRow("analyst system bubble")
            << false << "{\"a\":1}" << false << true << false << "copy,forward,delete";
        // The message is the user's own, so only the system flag can keep info out here.
        QTest::newRow("own system line") << true << "x" << false << true << false << "copy,forward,delete";
        QTest::newRow("bot answer") << false << "**bold** [ACTION:Go]" << false << false << true
                                    << "emojis reply,copy,forward,delete";
        // Markers such as "[POLL]" inside the content have no influence on the rows.
        QTest::newRow("own poll") << true << "[POLL]x" << false << false << true
                                  << "emojis reply,info,edit,copy,forward,delete";
    }
    void actionRows()
    {
        QFETCH(bool, isMe);
        QFETCH(QString, content);
        QFETCH(bool, file);
        QFETCH(bool, system);
        QFETCH(bool, callbacks);
        QFETCH(QString, rows);
        MessageEntity m = message(content);
        if (file)
            m.fileUrl = QStringLiteral("https://f/1");
        m.isSystem = system;
        // The three callback flags stand together for react, reply and edit; `failed` is left at
        // its default of false.
        MessageActionsInput input{isMe, callbacks, callbacks, callbacks, QStringLiteral("me")};
        QCOMPARE(rowsOf(messageActionsFor(m, input)), rows);
    }

    // A message the server refused can only go again, be copied or go away.
    void aFailedMessageOffersRetryCopyAndDelete_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("rows");
        // The text case keeps copy, while the file case has no text to copy and drops to two rows.
        QTest::newRow("text") << "hi" << false << "retry,copy,delete";
        QTest::newRow("file") << "" << true << "retry,delete";
    }
    void aFailedMessageOffersRetryCopyAndDelete()
    {
        QFETCH(QString, content);
        QFETCH(bool, file);
        QFETCH(QString, rows);
        MessageEntity m = message(content);
        if (file)
            m.fileUrl = QStringLiteral("https://f/1");
        // Every other permission is granted, so the short list can come only from the final
        // `true`, the failed flag.
        QCOMPARE(rowsOf(messageActionsFor(m, {true, true, true, true, QStringLiteral("me"), true})), rows);
    }

    // Follows one reaction from the message through the spec to the tinted button and the click
    // callback.
    void ownReactionIsHighlightedAndTheHeartHasItsSelector()
    {
        MessageEntity m = message("hi");
        // The second reaction belongs to another user and must not be marked, although its emoji
        // is offered too.
        m.reactions = {{QStringLiteral("\u2764\uFE0F"), QStringLiteral("me")},
                       {QStringLiteral("😂"), QStringLiteral("u2")}};
        const auto spec = messageActionsFor(m, {false, true, true, false, QStringLiteral("me")});
        QCOMPARE(spec.ownReactions, QSet<QString>{QStringLiteral("\u2764\uFE0F")});
        // Two UTF-16 units: U+2764 and the selector U+FE0F. Without the selector the heart would
        // not equal the stored reaction above.
        QCOMPARE(kReactionEmojis.at(1).size(), 2);
        QStringList emojis;
        MessageActionsSheet sheet(
            spec, [&](const QString& e) { emojis << e; }, {}, &ui_.root);
        const auto buttons = sheet.findChildren<QAbstractButton*>();
        int own = 0;
        // Counted through the "own" property, since the button class is not visible from here.
        // Rows do not set it and so do not count.
        for (QAbstractButton* b : buttons)
            if (b->property("own").toBool())
                ++own;
        QCOMPARE(own, 1);
        // Emoji buttons are created before the rows, so the first button found is the first emoji.
        buttons.at(0)->click();
        QCOMPARE(emojis, QStringList{"👍"});
        // The spec was built as not the user's own and not editable, which leaves out info and
        // edit.
        QCOMPARE(sheet.rowTexts(), (QStringList{"Reply", "Copy", "Forward", "Delete"}));
    }

    void saveNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        // The space and the slash each turn into "_", so the name cannot point into a subfolder.
        QTest::newRow("space and slash") << "report 2024/final.pdf"
                                         << ""
                                         << "report_2024_final.pdf";
        // Five letters outside ASCII give five underscores; the dot and the extension are allowed
        // and stay.
        QTest::newRow("cyrillic") << "отчёт.pdf"
                                  << ""
                                  << "_____.pdf";
        // The emoji takes two UTF-16 units but must leave one underscore, not two.
        QTest::newRow("emoji is one character") << "a😀b.txt"
                                                << ""
                                                << "a_b.txt";
        // Both dots pass the character filter, so this case reaches the later check for names made
        // only of dots.
        QTest::newRow("dot dot") << ".."
                                 << ""
                                 << "zorva_1700000000000";
        // The three nameless cases use the fixed time passed in below, so the generated name is
        // predictable.
        QTest::newRow("nameless image") << ""
                                        << "image"
                                        << "zorva_1700000000000.jpg";
        QTest::newRow("nameless video") << ""
                                        << "video"
                                        << "zorva_1700000000000.mp4";
        QTest::newRow("nameless document") << ""
                                           << "document"
                                           << "zorva_1700000000000";
    }
    void saveNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        MessageEntity m = message("");
        // An empty column leaves `fileName` unset, the case in which a name is made from time and
        // type.
        if (!fileName.isEmpty())
            m.fileName = fileName;
        QCOMPARE(saveFileName(m, 1700000000000, type), expected);
    }

    // Five cursors cover a normal read, the user's own, a later read, a read before sending and no
    // read at all.
    void messageInfoListsLatestReaderFirstWithoutTheUser()
    {
        const MessageEntity m = [] {
            MessageEntity x = message("hi");
            // Nobody called "ghost" appears among the senders below, so this reaction checks the
            // fallback to the id.
            x.reactions = {{QStringLiteral("👍"), QStringLiteral("u2")}, {QStringLiteral("🙏"), QStringLiteral("ghost")}};
            return x;
        }();
        std::vector<ParticipantCursor> cursors{
            {QStringLiteral("u2"), Instant::fromUtc(2026, 3, 2, 10, 5)},
            {QStringLiteral("me"), Instant::fromUtc(2026, 3, 2, 10, 9)},
            {QStringLiteral("u3"), Instant::fromUtc(2026, 3, 2, 10, 7)},
            {QStringLiteral("u4"), Instant::fromUtc(2026, 3, 2, 9, 59)},
            {QStringLiteral("u5"), std::nullopt},
        };
        std::vector<MessageEntity> all;
        // u2 appears twice with different names, and the second must replace the first.
        for (auto [id, name] : {std::pair{"u2", "Ann"}, {"u3", "Bob"}, {"u2", "Ann Lee"}}) {
            MessageEntity x = message("x");
            x.senderId = id;
            x.senderName = QString::fromUtf8(name);
            all.push_back(x);
        }
        const auto info = messageInfoFor(m, cursors, QStringLiteral("me"), userNamesFrom(all));
        // Of the five, "me" is the user, u4 stopped at 9:59 before the message was sent, and u5
        // has no time. That leaves u3 at 10:07 and u2 at 10:05.
        QCOMPARE(info.readers.size(), size_t(2));
        QCOMPARE(info.readers[0].name, QStringLiteral("Bob"));
        QCOMPARE(info.readers[1].name, QStringLiteral("Ann Lee"));
        QCOMPARE(info.reactions.size(), size_t(2));
        QCOMPARE(info.reactions[1].name, QStringLiteral("ghost"));
        // Without a current user every cursor counts.
        QCOMPARE(messageInfoFor(m, cursors, std::nullopt, {}).readers.size(), size_t(3));
        // With no readers and no reactions the sheet shows a line of text for each instead of
        // staying blank.
        MessageInfoSheet empty(MessageInfoData{}, &ui_.root);
        QCOMPARE(empty.rowTexts(), (QStringList{"Not read yet", "No reactions"}));
    }

    // The row keys give the visible rows in order, with "saved" as the key of the saved-messages
    // entry.
    void forwardPickerFiltersAndHidesSavedWhileSearching()
    {
        std::vector<ConversationEntity> recipients{conversation("c1", "GROUP", "Design team"),
                                                   conversation("c2", "DIRECT", ""),
                                                   conversation("c3", "CHANNEL", "News")};
        // The direct chat has no name of its own, so it can be found only by the other user's
        // name.
        recipients[1].otherUserName = QStringLiteral("Anna");
        QStringList picked;
        int saved = 0;
        ForwardPickerSheet::Hooks hooks;
        hooks.onPick = [&](const QString& id) { picked << id; };
        hooks.onSaved = [&] { ++saved; };
        ForwardPickerSheet sheet(recipients, hooks, &ui_.root);
        QCOMPARE(sheet.rowKeys(), (QStringList{"saved", "c1", "c2", "c3"}));
        const auto* savedRow = sheet.findChild<QAbstractButton*>(QStringLiteral("savedRow"));
        QVERIFY(savedRow);
        QCOMPARE(savedRow->text(), ui_.texts().savedTitle());
        // Upper case on purpose: "AN" must match "Anna". The saved entry goes away as well, since
        // a search is active.
        sheet.searchField()->setText(QStringLiteral("AN"));
        QCOMPARE(sheet.rowKeys(), (QStringList{"c2"}));
        sheet.searchField()->clear();
        QCOMPARE(sheet.rowKeys().first(), QStringLiteral("saved"));
        // A direct chat with neither a name nor another user's name falls back to the given word.
        QVERIFY(forwardTargetTitle(conversation("x", "DIRECT", ""), "Dialog") == "Dialog");
    }

    // Runs the same delete twice on one controller, first offline and then online.
    void deleteOfflineKeepsTheMessageAndSaysWhy()
    {
        std::vector<MessengerEvent> events;
        QStringList bars;
        bool connected = false;
        MessageActionsController::Setup setup;
        setup.anchor = &ui_.root;
        setup.sink = [&](MessengerEvent e) { events.push_back(std::move(e)); };
        // Captured by reference, so changing `connected` later takes effect without building a new
        // controller.
        setup.isConnected = [&] { return connected; };
        setup.showBar = [&](const QString& text, std::chrono::milliseconds, bool) { bars << text; };
        MessageActionsController actions(setup);
        const MessageEntity m = message("hi");
        actions.deleteMessage(m, true);
        // Offline, no event may reach the sink; the only trace is the bar.
        QVERIFY(events.empty());
        QCOMPARE(bars, QStringList{ui_.texts().errorNoConnection()});
        connected = true;
        // The connection is asked again for each delete, so this one goes through.
        actions.deleteMessage(m, true);
        QCOMPARE(events.size(), size_t(1));
        // The ids come from message(), and the last value shows that the choice "for everyone" is
        // passed on.
        QCOMPARE(std::get<DeleteMessage>(events[0]), (DeleteMessage{"c1", "m1", true}));
    }

    // The received sheet must lack the button altogether, not just disable it.
    void deleteSheetOffersEveryoneOnlyForOwnMessages()
    {
        QList<bool> chosen;
        DeleteMessageSheet own(
            true, [&](bool all) { chosen << all; }, &ui_.root);
        DeleteMessageSheet received(
            false, [&](bool all) { chosen << all; }, &ui_.root);
        QVERIFY(own.findChild<QAbstractButton*>("deleteForEveryone"));
        QVERIFY(!received.findChild<QAbstractButton*>("deleteForEveryone"));
        own.findChild<QAbstractButton*>("deleteForEveryone")->click();
        received.findChild<QAbstractButton*>("deleteForMe")->click();
        // Both sheets write to the same list, so the order true, false shows which button gave
        // which answer.
        QCOMPARE(chosen, (QList<bool>{true, false}));
    }

    // Forwards once directly and once through the saved-messages lookup, which ends in the same
    // forwardTo.
    void forwardSendsThenOpensTheTargetAndSavedGoesThroughTheServer()
    {
        std::vector<MessengerEvent> events;
        QStringList pushed;
        // The slash in the id tests that the route is escaped while the event keeps the raw id.
        std::optional<QString> savedId = QStringLiteral("saved/1");
        MessageActionsController::Setup setup;
        setup.anchor = &ui_.root;
        setup.sink = [&](MessengerEvent e) { events.push_back(std::move(e)); };
        setup.push = [&](const QString& l) { pushed << l; };
        setup.savedConversation = [&]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> id = savedId;
            co_return id;
        };
        MessageActionsController actions(setup);
        MessageEntity m = message("hi");
        m.fileUrl = QStringLiteral("https://f/a.pdf");
        actions.forwardTo(m, QStringLiteral("c9"));
        // forwardToSaved is a task, so it has to be waited for before its event and route can be
        // checked.
        QCoro::waitFor(actions.forwardToSaved(m));
        QCOMPARE(pushed, (QStringList{"/dashboard/messenger/c9", "/dashboard/messenger/saved%2F1"}));
        // Index 1 is the forward to saved messages, as the direct one was sent first.
        QCOMPARE(std::get<ForwardMessage>(events[1]).conversationId, QStringLiteral("saved/1"));
        QCOMPARE(std::get<ForwardMessage>(events[1]).message.fileUrl, m.fileUrl);
        // Without an id the task ends early and sends nothing, so the count stays at two.
        savedId.reset();
        QCoro::waitFor(actions.forwardToSaved(m));
        QCOMPARE(events.size(), size_t(2));
    }

    // Goes through one saver five times: success, cancelled dialog, unwritable path, refused
    // address and no file.
    void saveWritesTheBytesOrSaysWhatFailed()
    {
        QTemporaryDir dir;
        FakeClock clock;
        QStringList bars;
        // What the save dialog will answer. The later steps change it, and the hook reads it at
        // the time of each call.
        std::optional<QString> path = dir.filePath("out.pdf");
        QList<QUrl> fetched;
        MessageFileSaver::Setup setup;
        setup.clock = &clock;
        setup.download = [&](QUrl url) -> QCoro::Task<QByteArray> {
            fetched << url;
            co_return QByteArrayLiteral("%PDF-1.4 bytes");
        };
        // Records the name suggested to the dialog, which should already be cleaned of the space
        // and the slash.
        QString offered;
        setup.askSavePath = [&](QString name) -> QCoro::Task<std::optional<QString>> {
            offered = name;
            const std::optional<QString> chosen = path;
            co_return chosen;
        };
        setup.showBar = [&](const QString& text, std::chrono::milliseconds ms, bool) {
            // Text and duration are joined as "Saving...|1000", so one comparison covers both.
            bars << text + "|" + QString::number(ms.count());
        };
        setup.texts = [this] { return &ui_.texts(); };
        MessageFileSaver saver(setup);
        MessageEntity m = message("");
        m.fileUrl = QStringLiteral("https://files.example/x");
        m.fileName = QStringLiteral("report 2024/final.pdf");
        QCoro::waitFor(saver.save(m));
        QCOMPARE(offered, QStringLiteral("report_2024_final.pdf"));
        // Reads the file back from disk, since a success bar alone would not prove that the bytes
        // arrived.
        QFile written(*path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArrayLiteral("%PDF-1.4 bytes"));
        QCOMPARE(bars, (QStringList{"Saving...|1000", "File saved: " + *path + "|3000"}));

        bars.clear();
        // An unset path means that the user closed the dialog. This is no error, so no bar follows
        // the first one.
        path.reset();
        QCoro::waitFor(saver.save(m));
        QCOMPARE(bars, QStringList{"Saving...|1000"});

        bars.clear();
        // The parent folders do not exist, so opening the target fails and the general error is
        // shown.
        path = dir.filePath("no/such/dir/out.pdf");
        QCoro::waitFor(saver.save(m));
        QCOMPARE(bars.last(), QStringLiteral("File save error|2000"));

        bars.clear();
        // Earlier saves have filled this list; it must be empty for the check below to mean
        // anything.
        fetched.clear();
        // A local address must be refused before the download hook is called, so it never shows up
        // in `fetched`.
        m.fileUrl = QStringLiteral("file:///etc/passwd");
        QCoro::waitFor(saver.save(m));
        QVERIFY(fetched.isEmpty());
        QCOMPARE(bars.last(), QStringLiteral("File save error|2000"));

        bars.clear();
        // A message without a file is ignored without a word, not even "Saving...".
        m.fileUrl.reset();
        QCoro::waitFor(saver.save(m));
        QVERIFY(bars.isEmpty());
    }

    // A refused write has a text of its own, different from the general error above.
    void saveIntoAReadOnlyFolderSaysNoPermission()
    {
        // File permissions do not hold back the superuser, so the write would succeed and the test
        // would fail for no reason.
        if (::geteuid() == 0)
            QSKIP("the superuser writes anywhere");
        QTemporaryDir dir;
        // Without the owner's write bit no file can be created in the folder, although it can
        // still be entered and listed.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        FakeClock clock;
        QStringList bars;
        MessageFileSaver::Setup setup;
        setup.clock = &clock;
        setup.download = [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArrayLiteral("x"); };
        setup.askSavePath = [&](QString) -> QCoro::Task<std::optional<QString>> { co_return dir.filePath("a"); };
        setup.showBar = [&](const QString& text, std::chrono::milliseconds, bool) { bars << text; };
        setup.texts = [this] { return &ui_.texts(); };
        MessageFileSaver saver(setup);
        MessageEntity m = message("");
        m.fileUrl = QStringLiteral("https://files.example/x");
        QCoro::waitFor(saver.save(m));
        QCOMPARE(bars.last(), QStringLiteral("No permission to save. Check settings."));
        // Removing entries from a folder needs write permission, so it is given back before
        // QTemporaryDir cleans up.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void sheetsStayInsideTheWindowAndScroll_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QSize>("window");
        // Three sheets in three window sizes give nine rows with names such as "actions 800x300".
        // The lowest window leaves the least room and puts the most strain on scrolling.
        for (const char* sheet : {"actions", "forward", "mute"})
            for (const QSize size : {QSize(1600, 1000), QSize(800, 500), QSize(800, 300)})
                QTest::addRow("%s %dx%d", sheet, size.width(), size.height()) << QString::fromLatin1(sheet) << size;
    }

    void sheetsStayInsideTheWindowAndScroll()
    {
        QFETCH(QString, sheet);
        QFETCH(QSize, window);
        ui_.root.resize(window);
        ui_.root.show();
        QWidget* content = nullptr;
        if (sheet == "actions") {
            MessageActionsSpec spec;
            spec.emojis = true;
            // Set by hand, because messageActionsFor does not return Edit or Copy together with
            // Save. This makes the sheet taller than a real message would.
            spec.rows = {MessageAction::Reply, MessageAction::Info,    MessageAction::Edit,  MessageAction::Copy,
                         MessageAction::Save,  MessageAction::Forward, MessageAction::Delete};
            content = new MessageActionsSheet(spec, {}, {}, &ui_.root);
        } else if (sheet == "forward") {
            std::vector<ConversationEntity> recipients;
            // Forty groups make the list far longer than the window, so most rows start out of
            // view.
            for (int i = 0; i < 40; ++i)
                recipients.push_back(conversation(QString::number(i), "GROUP", QStringLiteral("Group %1").arg(i)));
            content = new ForwardPickerSheet(recipients, {}, &ui_.root);
        } else {
            content = new MuteDurationSheet([](std::optional<int>) {}, &ui_.root);
        }
        BottomSheet::Options options;
        options.background = &AppColorsExtension::card;
        // A QPointer, because the sheet is expected to delete itself after closing, which is
        // checked at the end.
        QPointer<BottomSheet> shown = BottomSheet::show(&ui_.root, content, options);
        auto* panel = shown->findChild<QWidget*>(QStringLiteral("modalPanel"));
        // Waits until the panel has come to rest on the lower edge. QRect::bottom() is the last
        // row inside, so a window 500 high expects 499.
        QVERIFY(QTest::qWaitFor([&] { return panel->geometry().bottom() == window.height() - 1; }, 5000));
        // Some of the window must stay free above the panel, however tall the content is.
        QVERIFY2(panel->geometry().top() > 0, qPrintable(QString::number(panel->geometry().top())));

        // Every choice can be scrolled whole into view inside the panel.
        const QList<QAbstractButton*> rows = content->findChildren<QAbstractButton*>();
        QVERIFY(!rows.isEmpty());
        for (QAbstractButton* row : rows) {
            // Measured against the content and not the screen, so a row that is merely scrolled
            // away still counts as visible and gets tested.
            if (!row->isVisibleTo(content))
                continue;
            // Walks up through all parents, since a scroll area may lie inside the content or
            // around it, and each one on the way has to scroll.
            for (QWidget* w = row->parentWidget(); w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w))
                    area->ensureWidgetVisible(row, 0, 0);
            // Lets pending layout and scroll events take effect before positions are read.
            QCoreApplication::processEvents();
            // The row's rectangle is moved into the root's coordinates, because its own geometry
            // is relative to its direct parent.
            const QRect where(row->mapTo(&ui_.root, QPoint(0, 0)), row->size());
            QVERIFY2(panel->geometry().contains(where), qPrintable(row->text()));
        }
        shown->close();
        // Deletion may come only after a closing animation or a deferred delete, so this polls
        // instead of checking once.
        QTRY_VERIFY(!shown);
        ui_.root.hide();
    }

    void screenshots()
    {
        // An unset and an empty variable both skip the test, so normal runs write no pictures.
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only on request");
        ui_.forEachLook([&](ThemeMode mode, const QString& look) {
            const auto shoot = [&](QWidget* content, const QString& name, QSize size) {
                // The host lives on the stack and becomes the content's parent, so each picture's
                // widgets are destroyed when the lambda returns.
                QWidget host(&ui_.root, Qt::Window);
                // Attached before the content is moved in, so that the colours read below already
                // belong to the requested mode.
                ThemeController::attach(&host, mode);
                auto* column = new QVBoxLayout(&host);
                column->setContentsMargins(0, 0, 0, 0);
                content->setParent(&host);
                column->addWidget(content);
                // The content is shown here without its BottomSheet, so the host paints the card
                // colour behind it.
                host.setAutoFillBackground(true);
                QPalette pal = host.palette();
                pal.setColor(QPalette::Window, AppColors::of(&host).card);
                host.setPalette(pal);
                host.resize(size);
                // The look is added to the name, which keeps one look's picture from overwriting
                // another's.
                LocalizedRoot::savePicture(host, name + "_" + look);
            };
            MessageEntity m = message("hi");
            // An own reaction, so the picture also shows the tinted circle.
            m.reactions = {{QStringLiteral("😂"), QStringLiteral("me")}};
            shoot(new MessageActionsSheet(messageActionsFor(m, {true, true, true, true, QStringLiteral("me")}), {}, {},
                                          &ui_.root),
                  "actions_sheet", {420, 440});
            shoot(new DeleteMessageSheet(true, {}, &ui_.root), "delete_sheet", {420, 170});
            std::vector<ConversationEntity> recipients{
                conversation("c1", "GROUP", "Design team"), conversation("c2", "DIRECT", ""),
                conversation("c3", "CHANNEL", "Company news"), conversation("c4", "DIRECT", "")};
            recipients[1].otherUserName = QStringLiteral("Anna Petrova");
            recipients[3].otherUserName = QStringLiteral("Борис");
            ForwardPickerSheet::Hooks hooks;
            const QList<QColor> rainbow{QColor("#EF4444"), QColor("#F97316"), QColor("#EAB308"), QColor("#22C55E"),
                                        QColor("#0EA5E9"), QColor("#3B82F6"), QColor("#8B5CF6")};
            // The remainder is 0 to 6, which matches the seven colours; the hash is unsigned, so
            // the index cannot be negative.
            hooks.ringColor = [rainbow](const QString& t) { return rainbow[int(qHash(t) % 7)]; };
            shoot(new ForwardPickerSheet(recipients, hooks, &ui_.root), "forward_picker", {420, 420});
            MessageInfoData info;
            info.readers = {{"u3", "Bob", Instant::fromUtc(2026, 3, 2, 10, 7)},
                            {"u2", "Ann Lee", Instant::fromUtc(2026, 3, 2, 10, 5)}};
            // The second name is a bare id, which shows how a reactor without a known name looks.
            info.reactions = {{"👍", "Ann Lee"}, {"🙏", "8c1f-user"}};
            shoot(new MessageInfoSheet(info, &ui_.root), "message_info", {420, 360});
        });
    }
};

// Supplies main() with an application object, which widgets need. The .moc include below is
// required because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(MessageActionsTest)
#include "message_actions_test.moc"
