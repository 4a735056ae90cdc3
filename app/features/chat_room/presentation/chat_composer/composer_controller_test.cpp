/*
 * Checks ComposerController against a fake clock and a real draft store. Rig wires a controller to
 * callbacks that record its events and count scrolls and size refusals; a test then puts text into
 * the controller, advances the clock and compares the recorded events, the remaining text and the
 * stored draft. The controller's timers run on the fake clock, so delays such as 50 and 3000 ms
 * are checked to the millisecond without waiting. Text set by a test runs through the same
 * document signal as typing in a field.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/storage_fixture.h"
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/messenger/data/message_draft_service.h"

#include <QTest>
#include <QTextDocument>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// Conversation and sender are fixed, since the tests vary the id and content; the result serves as
// a reply target or as the message to edit.
MessageEntity message(const QString& id, const QString& content)
{
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.senderId = QStringLiteral("ann");
    m.content = content;
    return m;
}

// One composer over real draft storage, recording the events it hands to the messenger.
struct Rig {
    explicit Rig(testing::StorageFixture& storage, std::optional<QString> topic = std::nullopt,
                 QString conversation = QStringLiteral("c1"))
        : drafts(storage.boxes)
    {
        // init() comes before the controller is made, as its constructor already reads the stored
        // draft.
        drafts.init();
        ComposerController::Setup setup;
        setup.conversationId = conversation;
        setup.topicId = topic;
        setup.drafts = &drafts;
        setup.draftOwner = [] { return QStringLiteral("me"); };
        setup.clock = &clock;
        setup.sink = [this](MessengerEvent e) { events.push_back(std::move(e)); };
        setup.fileAttachmentText = [] { return QStringLiteral("📎 File"); };
        setup.scrollToNewest = [this] { ++scrolls; };
        setup.fitsOnWire = [this](const QString& content) { return wireLimit < 0 || content.size() <= wireLimit; };
        setup.tooLong = [this] { ++tooLongCalls; };
        composer = std::make_unique<ComposerController>(std::move(setup));
    }

    // Filters the recorded events down to one alternative of the MessengerEvent variant, in the
    // order they arrived; an empty result means that none was sent.
    template <typename E> std::vector<E> all() const
    {
        std::vector<E> out;
        for (const auto& e : events)
            if (const auto* x = std::get_if<E>(&e))
                out.push_back(*x);
        return out;
    }
    // Reduces the typing events to their flags: one burst that has ended reads true, false.
    QList<bool> typing() const
    {
        QList<bool> out;
        for (const auto& t : all<SendTyping>())
            out << t.isTyping;
        return out;
    }
    // Replaces the whole text, so type("he") after type("h") leaves "he", not "hhe".
    void type(const QString& text) { composer->setText(text); }

    FakeClock clock;
    MessageDraftService drafts;
    std::vector<MessengerEvent> events;
    int scrolls = 0;
    int wireLimit = -1;  // the largest content the wire takes, in units; < 0: any
    int tooLongCalls = 0;
    // Declared last so that it is destroyed first: its destructor may still write a draft through
    // drafts, and its timers run on clock.
    std::unique_ptr<ComposerController> composer;
};

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// tests build their own Rig, so recorded events and fake time do not carry over between them.
class ComposerControllerTest : public QObject {
    Q_OBJECT

private slots:
    void blankTextSendsNothingAndKeepsTheReplyTarget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("line breaks and tabs") << "\n\t \n";
    }
    void blankTextSendsNothingAndKeepsTheReplyTarget()
    {
        QFETCH(QString, text);
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.composer->setReply(message("m1", "hi"), QStringLiteral("Ann"));
        rig.type(text);
        // Typing spaces has already reported typing-on, since only a text of length zero counts as
        // empty there; the list is cleared so that it holds just what the send adds.
        rig.events.clear();
        rig.composer->sendMessage();
        QVERIFY(rig.all<SendMessage>().empty());
        QVERIFY(rig.composer->replyTo().has_value());
    }

    // What the wire would refuse is not handed on: the text, the reply and the edit stay, and the
    // composer says why. The limit applies to what would be sent (the quote included), trimmed.
    void tooLongForTheWireIsNotSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mode");  // "send", "reply" or "edit"
        QTest::addColumn<bool>("sent");
        QTest::newRow("at the limit") << "0123456789"
                                      << "send" << true;
        // 13 units typed, 10 left after trimming, so the limit is not exceeded.
        QTest::newRow("at the limit once trimmed") << "  0123456789\n"
                                                   << "send" << true;
        QTest::newRow("one over") << "0123456789a"
                                  << "send" << false;
        // hello alone has 5 units and passes the first check; with the quote the body is ↩ Ann:
        // «hi», a line break and hello, 17 units, and the second check refuses it.
        QTest::newRow("the quote takes it over") << "hello"
                                                 << "reply" << false;
        QTest::newRow("an edit one over") << "0123456789a"
                                          << "edit" << false;
        QTest::newRow("an edit at the limit") << "0123456789"
                                              << "edit" << true;
    }
    void tooLongForTheWireIsNotSent()
    {
        QFETCH(QString, text);
        QFETCH(QString, mode);
        QFETCH(bool, sent);
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.wireLimit = 10;
        if (mode == "reply")
            rig.composer->setReply(message("m1", "hi"), QStringLiteral("Ann"));
        if (mode == "edit")
            rig.composer->startEditing(message("m1", "old"));
        // Comes after setReply() and startEditing() because startEditing() replaces the text with
        // that of the edited message.
        rig.type(text);
        rig.composer->sendMessage();
        const size_t handedOn = rig.all<SendMessage>().size() + rig.all<EditMessage>().size();
        QCOMPARE(handedOn, size_t(sent ? 1 : 0));
        // A refusal reports once, whichever of the two size checks stops the send.
        QCOMPARE(rig.tooLongCalls, sent ? 0 : 1);
        QCOMPARE(rig.composer->text(), sent ? QString() : text);
        if (!sent) {
            QCOMPARE(rig.composer->replyTo().has_value(), mode == "reply");
            QCOMPARE(rig.composer->editingMessage().has_value(), mode == "edit");
        }
    }

    void sendsTheTrimmedTextWithTheTopicThenClearsAndScrolls()
    {
        testing::StorageFixture storage;
        Rig rig(storage, QStringLiteral("t9"));
        rig.type(QStringLiteral("  hello \n"));
        rig.composer->sendMessage();
        const auto sent = rig.all<SendMessage>();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].conversationId, QStringLiteral("c1"));
        QCOMPARE(sent[0].content, QStringLiteral("hello"));
        QCOMPARE(sent[0].topicId, std::optional<QString>(QStringLiteral("t9")));
        QVERIFY(!sent[0].attachment.fileUrl);
        QCOMPARE(rig.composer->text(), QString());
        QCOMPARE(rig.scrolls, 0);
        // The scroll is due 50 ms after the send: 49 ms must not trigger it, the next one must.
        rig.clock.advance(49ms);
        QCOMPARE(rig.scrolls, 0);
        rig.clock.advance(1ms);
        QCOMPARE(rig.scrolls, 1);
    }

    void replyQuote_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expected");
        const QString sixty(60, QLatin1Char('a'));
        QTest::newRow("60 characters whole") << sixty << ""
                                             << ""
                                             << "Ann"
                                             << "↩ Ann: «" + sixty + "»\nok";
        // 60 letters and b make 61 units: the quote keeps the first 60 and adds three dots.
        QTest::newRow("61 characters cut") << sixty + "b"
                                           << ""
                                           << ""
                                           << "Ann"
                                           << "↩ Ann: «" + sixty + "...»\nok";
        // An empty sender column becomes nullopt below, and the quote then goes without name and
        // colon.
        QTest::newRow("no sender label") << "hi"
                                         << ""
                                         << ""
                                         << ""
                                         << "↩ «hi»\nok";
        QTest::newRow("file with a name") << "caption"
                                          << "https://f/x"
                                          << "photo.jpg"
                                          << "You"
                                          << "↩ You: «photo.jpg»\nok";
        QTest::newRow("file without a name") << ""
                                             << "https://f/x"
                                             << ""
                                             << "Ann"
                                             << "↩ Ann: «📎 File»\nok";
        // The 60th unit is the first half of an emoji: the pair goes with the cut.
        const QString emojiAtCut = QString(59, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("zz");
        // 59 letters, 2 units of emoji and 2 of zz make 63, over the limit of 60; cutting at 60
        // would split the pair, so 59 letters remain.
        QTest::newRow("emoji at the cut") << emojiAtCut << ""
                                          << ""
                                          << "Ann"
                                          << "↩ Ann: «" + QString(59, QLatin1Char('a')) + "...»\nok";
    }
    void replyQuote()
    {
        QFETCH(QString, content);
        QFETCH(QString, fileUrl);
        QFETCH(QString, fileName);
        QFETCH(QString, sender);
        QFETCH(QString, expected);
        testing::StorageFixture storage;
        Rig rig(storage);
        MessageEntity m = message("m1", content);
        if (!fileUrl.isEmpty())
            m.fileUrl = fileUrl;
        if (!fileName.isEmpty())
            m.fileName = fileName;
        rig.composer->setReply(m, sender.isEmpty() ? std::nullopt : std::optional<QString>(sender));
        rig.type(QStringLiteral("ok"));
        rig.composer->sendMessage();
        QCOMPARE(rig.all<SendMessage>().at(0).content, expected);
        QVERIFY(!rig.composer->replyTo());
    }

    void editSendsTheNewTextWithoutQuoteTypingOffOrScroll()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.composer->setReply(message("m0", "first"), QStringLiteral("Ann"));
        MessageEntity own = message("m7", "old text");
        own.conversationId = QStringLiteral("c1");
        rig.composer->startEditing(own);
        QVERIFY(!rig.composer->replyTo());
        QCOMPARE(rig.composer->text(), QStringLiteral("old text"));
        // A reply chosen during the edit stays for the next message.
        rig.composer->setReply(message("m0", "first"), QStringLiteral("Ann"));
        rig.type(QStringLiteral(" new text "));
        // Typing-on was reported when the old text was loaded; clearing the list leaves just the
        // events of the send.
        rig.events.clear();
        rig.composer->sendMessage();
        const auto edits = rig.all<EditMessage>();
        QCOMPARE(edits.size(), size_t(1));
        QCOMPARE(edits[0], (EditMessage{"c1", "m7", "new text"}));
        QVERIFY(rig.all<SendMessage>().empty());
        // The edit path does not stop typing; typing-off would follow from the idle timer 3 s
        // after the last change, later than this test runs.
        QVERIFY(rig.all<SendTyping>().empty());
        QVERIFY(!rig.composer->editingMessage());
        QVERIFY(rig.composer->replyTo().has_value());
        QCOMPARE(rig.composer->text(), QString());
        rig.clock.advance(100ms);
        QCOMPARE(rig.scrolls, 0);
    }

    void typingIsOnOncePerBurstAndOffAfterThreeQuietSeconds()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("h");
        rig.clock.advance(1000ms);
        // Restarts the idle timer at 1000 ms, so typing-off moves from 3000 to 4000 ms; the 2999
        // ms below end at 3999, still on.
        rig.type("he");
        rig.clock.advance(2999ms);
        QCOMPARE(rig.typing(), (QList<bool>{true}));
        rig.clock.advance(1ms);
        QCOMPARE(rig.typing(), (QList<bool>{true, false}));
        rig.type("hel");
        QCOMPARE(rig.typing(), (QList<bool>{true, false, true}));
    }

    void sendingEndsTypingOnceAndTheIdleTimerStaysQuiet()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("hello");
        rig.composer->sendMessage();
        QCOMPARE(rig.typing(), (QList<bool>{true, false}));
        // The event order: typing on, the message, typing off.
        QVERIFY(std::holds_alternative<SendTyping>(rig.events[0]));
        QVERIFY(std::holds_alternative<SendMessage>(rig.events[1]));
        QVERIFY(std::holds_alternative<SendTyping>(rig.events[2]));
        // The send stopped the first idle timer, but clearing the text started another through
        // onTextChanged(); it fires at 3000 ms, finds typing off and adds no event.
        rig.clock.advance(5000ms);
        QCOMPARE(rig.typing(), (QList<bool>{true, false}));
    }

    void closingWhileTypingSendsTypingOff()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("x");
        // close() reports typing-off itself and drops the idle timer, so the 5 s that follow add
        // no second one.
        rig.composer->close();
        QCOMPARE(rig.typing(), (QList<bool>{true, false}));
        rig.clock.advance(5000ms);
        QCOMPARE(rig.typing(), (QList<bool>{true, false}));
    }

    void draftsSurviveARestartPerConversationAndTopic()
    {
        {
            // The scope ends the first storage before the second opens, so the texts below can
            // come just from what was written to it.
            testing::StorageFixture storage;
            Rig room(storage);
            Rig topic(storage, QStringLiteral("t1"));
            QCOMPARE(topic.composer->draftKey(), QStringLiteral("c1:t1"));
            room.type("draft A");
            topic.type("draft B");
            // No time has passed on the clocks, so the drafts are still waiting; close() writes
            // them.
            room.composer->close();
            topic.composer->close();
        }
        testing::StorageFixture reopened(false);
        Rig room(reopened);
        Rig topic(reopened, QStringLiteral("t1"));
        QCOMPARE(room.composer->text(), QStringLiteral("draft A"));
        QCOMPARE(topic.composer->text(), QStringLiteral("draft B"));
        // Restoring is not typing.
        QVERIFY(room.events.empty());
    }

    void draftReachesTheBoxWhenTypingPausesAndBlankDeletesIt()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("  keep the spaces ");
        QVERIFY(!rig.drafts.getDraft("me", "c1"));
        rig.clock.advance(ComposerController::kDraftWriteDelay);
        QCOMPARE(rig.drafts.getDraft("me", "c1"), std::optional<QString>("  keep the spaces "));
        // The blank text is handed to the store as it is, and the earlier entry is gone
        // afterwards.
        rig.type("   ");
        rig.composer->flushDraft();
        QVERIFY(!rig.drafts.getDraft("me", "c1"));
    }

    void editingOverwritesTheDraftAndCancellingDeletesIt()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("my draft");
        // Replaces the waiting "my draft" before its 300 ms are over, so just "edited text"
        // reaches the store.
        rig.composer->startEditing(message("m7", "edited text"));
        rig.composer->flushDraft();
        QCOMPARE(rig.drafts.getDraft("me", "c1"), std::optional<QString>("edited text"));
        // The loaded text counts as typing, but typing was already on, so no second typing-on is
        // sent.
        QCOMPARE(rig.typing(), (QList<bool>{true}));
        rig.composer->cancelEditing();
        rig.composer->flushDraft();
        QCOMPARE(rig.composer->text(), QString());
        QVERIFY(!rig.drafts.getDraft("me", "c1"));
    }

    void sendingClearsTheDraft()
    {
        testing::StorageFixture storage;
        Rig rig(storage);
        rig.type("hello");
        // Stores hello first, so that the check at the end sees a deletion and not a write that
        // did not happen.
        rig.composer->flushDraft();
        rig.composer->sendMessage();
        // Clearing the text has scheduled an empty draft; the flush writes it without moving the
        // clock.
        rig.composer->flushDraft();
        QVERIFY(!rig.drafts.getDraft("me", "c1"));
    }
};

QTEST_MAIN(ComposerControllerTest)
#include "composer_controller_test.moc"
