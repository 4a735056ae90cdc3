/*
 * Checks the message conventions through their public functions, mostly with data tables whose
 * rows each isolate one rule or one order of tests. Encoders are compared with exact text, because
 * key order and unescaped characters are part of the format, and are then read back. Readers get
 * malformed bodies to show what they reject, and a final loop feeds them random ones. The cases
 * share one message builder and no other state.
 */
#include "app/features/messenger/domain/message_conventions.h"

#include <QRandomGenerator>
#include <QTest>

using namespace zorva;
using namespace zorva::conventions;

// Lets the enum travel as a test data column. The macro has to stand at global scope with the full
// name, before the first use of the type as a column.
Q_DECLARE_METATYPE(zorva::conventions::BubbleKind)

namespace {

// The defaults describe a plain text message, so a row names only what it changes. The file
// arguments run url, name, type, and all three are optional text, so a swap would still compile.
MessageEntity conventionMessage(const QString& content, std::optional<QString> fileUrl = {},
                                std::optional<QString> fileName = {}, std::optional<QString> fileType = {},
                                bool isSystem = false)
{
    MessageEntity m;
    // An id without "temp_" or "call_invite_"; idForms relies on this when it expects a stored
    // message.
    m.id = QStringLiteral("m1");
    m.conversationId = QStringLiteral("c");
    m.senderId = QStringLiteral("u");
    m.content = content;
    m.fileUrl = fileUrl;
    m.fileName = fileName;
    m.fileType = fileType;
    m.isSystem = isSystem;
    return m;
}

}  // namespace

class MessageConventionsTest : public QObject {
    Q_OBJECT
private slots:
    void decidesKindsInOrder_data()
    {
        // Values in each row must follow the order and types of these columns, and QFETCH in the
        // test function finds them by name.
        QTest::addColumn<MessageEntity>("m");
        QTest::addColumn<bool>("bot");
        QTest::addColumn<BubbleKind>("kind");
        const QString url = QStringLiteral("https://files.test/f");
        // This row and the next use the same message and differ only in the bot flag, which alone
        // moves it from the system line to bot content.
        QTest::newRow("system outside bots")
            << conventionMessage("x", {}, {}, {}, true) << false << BubbleKind::SystemLine;
        QTest::newRow("system in a bot chat is bot content")
            << conventionMessage("x", {}, {}, {}, true) << true << BubbleKind::BotContent;
        // The name ends in .mp4, so a kind decided by extension would give Video. The row pins the
        // video note test ahead of that.
        QTest::newRow("video note") << conventionMessage("", url, "video_note.mp4", "video_note") << false
                                    << BubbleKind::VideoNote;
        QTest::newRow("image type beats the name")
            << conventionMessage("", url, "notes.pdf", "image") << false << BubbleKind::Image;
        // "document" does not settle the kind, so the name does: "?sig=1" is cut, "MOV" is
        // lower-cased, and "mov" is a video extension.
        QTest::newRow("MOV with a query is a video")
            << conventionMessage("", url, "clip.MOV?sig=1", "document") << false << BubbleKind::Video;
        // "m4a" is in neither extension list. The next row shows that the "audio" type is what
        // makes such a file audio.
        QTest::newRow("m4a without audio type is a document")
            << conventionMessage("", url, "song.m4a") << false << BubbleKind::Document;
        QTest::newRow("audio type") << conventionMessage("", url, "voice.m4a", "audio") << false << BubbleKind::Audio;
        // Pins the file before the body prefix; without a file the same body is a poll.
        QTest::newRow("poll body with a file is the file")
            << conventionMessage("[POLL]q", url, "a.png") << false << BubbleKind::Image;
        QTest::newRow("poll") << conventionMessage("[POLL]q") << false << BubbleKind::Poll;
        QTest::newRow("poll before bot") << conventionMessage("[POLL]q") << true << BubbleKind::Poll;
        // "{}" has no contact fields, yet the kind is Contact because only the prefix is examined.
        QTest::newRow("contact") << conventionMessage("[CONTACT]{}") << true << BubbleKind::Contact;
        QTest::newRow("bot text") << conventionMessage("hello") << true << BubbleKind::BotContent;
        QTest::newRow("text") << conventionMessage("hello") << false << BubbleKind::Text;
        // With no name the URL is used. Its query is dropped first, leaving "photo.jpg" after
        // lower-casing.
        QTest::newRow("name from the url")
            << conventionMessage("", QStringLiteral("https://x.test/p/photo.JPG?x=y")) << false << BubbleKind::Image;
        QTest::newRow("no extension") << conventionMessage("", url, "README") << false << BubbleKind::Document;
    }
    void decidesKindsInOrder()
    {
        QFETCH(MessageEntity, m);
        QFETCH(bool, bot);
        QFETCH(BubbleKind, kind);
        QCOMPARE(bubbleKindOf(m, bot), kind);
    }

    void attachmentKindDiffersOnNamesWithoutDot()
    {
        // The same name gives two answers: attachmentMediaKind takes a name without a dot as the
        // extension, while effectiveFileType sees no extension and answers "document".
        QCOMPARE(attachmentMediaKind(QStringLiteral("mp4")), std::optional<QString>(QStringLiteral("video")));
        QCOMPARE(effectiveFileType(std::nullopt, QStringLiteral("mp4"), std::nullopt), QStringLiteral("document"));
        // Only the part after the last dot counts, so this is "gz", which is neither image nor
        // video.
        QCOMPARE(attachmentMediaKind(QStringLiteral("a.tar.GZ")), std::nullopt);
        QCOMPARE(attachmentMediaKind(QStringLiteral("Clip.MOV")), std::optional<QString>(QStringLiteral("video")));
        QCOMPARE(attachmentMediaKind(QStringLiteral("p.heic")), std::optional<QString>(QStringLiteral("image")));
    }

    void quotesCutAtSixtyUnits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        const QString sixty(60, QLatin1Char('a'));
        // Exactly at the limit nothing is cut and no dots are added.
        QTest::newRow("60 whole") << sixty << sixty;
        // One unit over: the first 60 stay and "b" gives way to the dots, so the result is 63
        // units, longer than the input.
        QTest::newRow("61 cut") << sixty + QLatin1Char('b') << sixty + QStringLiteral("...");
        // An emoji whose high surrogate is unit 60: the cut stops before it.
        const QString emojiAtCut = QString(59, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("tail");
        // The emoji takes units 60 and 61. Cutting after 60 would leave half of it, so 59 letters
        // remain.
        QTest::newRow("emoji at the cut") << emojiAtCut << QString(59, QLatin1Char('a')) + QStringLiteral("...");
        const QString emojiBefore = QString(58, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("tail");
        // Here the emoji takes units 59 and 60 and ends right at the limit. The last kept unit is
        // a low surrogate, so the cut stays at 60 and the emoji survives.
        QTest::newRow("emoji before the cut") << emojiBefore << emojiBefore.left(60) + QStringLiteral("...");
    }
    void quotesCutAtSixtyUnits()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(truncateQuote(text), quoted);
    }

    void replyBodyQuotesFileNameOrFallback()
    {
        QCOMPARE(quotedTextOf(conventionMessage("", QStringLiteral("https://x/p"), "photo.jpg", "image"), "📎 File"),
                 QStringLiteral("photo.jpg"));
        // The content "cap" is not quoted: the message has a file but no name, so the fallback
        // text is used.
        QCOMPARE(quotedTextOf(conventionMessage("cap", QStringLiteral("https://x/p")), "📎 File"),
                 QStringLiteral("📎 File"));
        QCOMPARE(buildReplyBody(QStringLiteral("Ann"), QStringLiteral("hi"), QStringLiteral("yo")),
                 QStringLiteral("↩ Ann: «hi»\nyo"));
        // Without a sender the colon goes as well, and an empty reply still leaves the line break
        // after the quote.
        QCOMPARE(buildReplyBody(std::nullopt, QStringLiteral("hi"), QString()), QStringLiteral("↩ «hi»\n"));
    }

    void contactCardRoundTrips()
    {
        const QString body = encodeContactCard(QStringLiteral("Аня"), std::nullopt, QString());
        // The exact text fixes three things at once: the key order, Cyrillic written unescaped,
        // and the difference between a missing userId (null) and an empty avatar ("").
        QCOMPARE(body, QStringLiteral("[CONTACT]{\"name\":\"Аня\",\"userId\":null,\"avatar\":\"\"}"));
        const auto card = decodeContactCard(body);
        // QVERIFY leaves the function on failure, so the card is not dereferenced when decoding
        // gave none.
        QVERIFY(card);
        QCOMPARE(card->name, std::optional<QString>(QStringLiteral("Аня")));
        QCOMPARE(card->userId, std::nullopt);
        QCOMPARE(encodeContactCard("Ann", QStringLiteral("u1"), "https://a/x.png"),
                 QStringLiteral("[CONTACT]{\"name\":\"Ann\",\"userId\":\"u1\",\"avatar\":\"https://a/x.png\"}"));
    }

    void contactCardReaderIsStrict_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("only a name") << "[CONTACT]{\"name\":\"Ann\"}" << true;
        QTest::newRow("not json") << "[CONTACT]hello" << false;
        // Valid JSON, but not an object; the row above fails earlier, at parsing.
        QTest::newRow("array") << "[CONTACT][1]" << false;
        // One field of the wrong type rejects the card even though the name is fine.
        QTest::newRow("numeric userId") << "[CONTACT]{\"name\":\"Ann\",\"userId\":5}" << false;
        QTest::newRow("object avatar") << "[CONTACT]{\"avatar\":{}}" << false;
        // A good object is still refused without the prefix, since other JSON bodies, such as
        // system events, are objects too.
        QTest::newRow("no prefix") << "{\"name\":\"Ann\"}" << false;
    }
    void contactCardReaderIsStrict()
    {
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QCOMPARE(decodeContactCard(body).has_value(), ok);
    }

    void systemTable_data()
    {
        QTest::addColumn<QString>("body");
        // The action travels as int, so SystemAction needs no metatype declaration of its own.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        using A = SystemAction;
        QTest::newRow("created") << R"({"action":"group_created"})" << int(A::GroupCreated) << ""
                                 << "";
        QTest::newRow("added") << R"({"action":"member_added","target":"Bo"})" << int(A::MemberAdded) << "Bo"
                               << "";
        // A missing argument does not make the event Raw; the action stands with an empty name.
        // The row for a role change without a role shows the same.
        QTest::newRow("left without actor") << R"({"action":"member_left"})" << int(A::MemberLeft) << ""
                                            << "";
        QTest::newRow("removed") << R"({"action":"member_removed","target":"Cy"})" << int(A::MemberRemoved) << "Cy"
                                 << "";
        QTest::newRow("role without role")
            << R"({"action":"role_changed","target":"Di"})" << int(A::RoleChanged) << "Di"
            << "";
        QTest::newRow("role") << R"({"action":"role_changed","target":"Di","role":"ADMIN"})" << int(A::RoleChanged)
                              << "Di"
                              << "ADMIN";
        // The other invitation fields may be missing. The room does not reach the event, so name
        // stays empty.
        QTest::newRow("invite") << R"({"action":"call_invite","roomName":"r"})" << int(A::CallInvite) << ""
                                << "";
        QTest::newRow("unknown action") << R"({"action":"party"})" << int(A::Raw) << ""
                                        << "";
        QTest::newRow("numeric target") << R"({"action":"member_added","target":1})" << int(A::Raw) << ""
                                        << "";
        // The action is known, but decodeCallInvite refuses the numeric key, and that refusal
        // turns the event Raw.
        QTest::newRow("invite with numeric key") << R"({"action":"call_invite","e2eeKey":7})" << int(A::Raw) << ""
                                                 << "";
        // Not JSON, so it is Raw; recognising a missed call is the separate job of
        // isMissedCallText.
        QTest::newRow("plain text") << "Missed call" << int(A::Raw) << ""
                                    << "";
    }
    void systemTable()
    {
        QFETCH(QString, body);
        QFETCH(int, action);
        QFETCH(QString, name);
        QFETCH(QString, role);
        const SystemEvent e = decodeSystemEvent(body);
        QCOMPARE(int(e.action), action);
        QCOMPARE(e.name, name);
        QCOMPARE(e.role, role);
    }

    void missedCallTest()
    {
        // Each of the three matching lines satisfies a different condition: the Russian text, the
        // English text, and the localized one.
        QVERIFY(isMissedCallText(QStringLiteral("📞 Пропущенный звонок"), QStringLiteral("Missed call")));
        QVERIFY(isMissedCallText(QStringLiteral("Missed call at 10"), QStringLiteral("Anruf verpasst")));
        QVERIFY(isMissedCallText(QStringLiteral("Anruf verpasst"), QStringLiteral("Anruf verpasst")));
        // An empty localized text must not match, although every string contains the empty string.
        QVERIFY(!isMissedCallText(QStringLiteral("Call ended"), QString()));
    }

    void callInviteRoundTrips()
    {
        // The key contains "+", "/" and "=", which must come through as they are; JSON would also
        // permit an escaped slash.
        const CallInvite invite{QStringLiteral("room 1"), QStringLiteral("u2"), QStringLiteral("Bob"),
                                QStringLiteral("k+/=")};
        const QString body = encodeCallInvite(invite);
        QCOMPARE(body,
                 QStringLiteral(R"({"action":"call_invite","roomName":"room 1","fromUserId":"u2",)"
                                R"("fromUserName":"Bob","e2eeKey":"k+/="})"));
        QCOMPARE(decodeCallInvite(body), std::optional<CallInvite>(invite));
        // A numeric room name fails the whole invitation, whereas the next line shows that the
        // action alone is enough to decode one and that its key is then absent.
        QVERIFY(!decodeCallInvite(QStringLiteral(R"({"action":"call_invite","roomName":3})")));
        QCOMPARE(decodeCallInvite(QStringLiteral(R"({"action":"call_invite"})"))->e2eeKey, std::nullopt);
    }

    void idForms()
    {
        QCOMPARE(meshOutIdFor(QStringLiteral("temp_abc")), QStringLiteral("mesh-out-abc"));
        // An id without "temp_" keeps all its characters behind the new prefix.
        QCOMPARE(meshOutIdFor(QStringLiteral("xyz")), QStringLiteral("mesh-out-xyz"));
        // The time does not fit in 32 bits, so it also checks that the full 64-bit value is
        // written.
        QCOMPARE(meshInIdFor(QStringLiteral("u1"), 1700000000123), QStringLiteral("mesh-in-u1-1700000000123"));
        QVERIFY(isTempId(QStringLiteral("temp_1")));
        QVERIFY(isCallInviteId(QStringLiteral("call_invite_r")));
        QVERIFY(isStoredUserMessage(conventionMessage("x")));
        MessageEntity m = conventionMessage("x");
        m.transport = QStringLiteral("mesh");
        QVERIFY(isMeshTransport(m));
    }

    // Random bodies through every reader: nothing may crash or throw.
    void fuzzReadersNeverCrash()
    {
        // The fixed seed gives the same bodies on every run, so a failure can be repeated.
        QRandomGenerator rng(1234);
        const QStringList seeds = {
            "[CONTACT]", "[POLL]", "{\"action\":", "\"call_invite\"", "{",          "}",  "[", "]",
            "\"name\":", "null",   "1e999",        "\\ud800",         "😀",          "\"", ",", ":",
            "true",      "«",      "?.",           "role_changed",    "\"target\":"};
        for (int i = 0; i < 3000; ++i) {
            QString body;
            // From 0 to 11 pieces; 0 gives the empty body.
            const int parts = int(rng.bounded(12));
            for (int p = 0; p < parts; ++p) {
                // About one piece in three is a random UTF-16 unit, which may be a zero or half of
                // a surrogate pair.
                if (rng.bounded(3) == 0)
                    body += QChar(char16_t(rng.bounded(0x10000)));
                else
                    body += seeds.at(int(rng.bounded(seeds.size())));
            }
            // The results are ignored on purpose: the calls only have to return.
            decodeContactCard(body);
            decodeSystemEvent(body);
            decodeCallInvite(body);
            // Limits run from 0 to 79, so the cut also lands at the very start, where there is no
            // unit before it to examine.
            truncateQuote(body, int(rng.bounded(80)));
            // The body doubles as name and, about half the time, as URL. With a URL the extension
            // code runs on it; without one the prefix tests do.
            bubbleKindOf(conventionMessage(body, rng.bounded(2) ? std::optional<QString>(body) : std::nullopt, body),
                         rng.bounded(2));
            attachmentMediaKind(body);
        }
    }
};

// Runs the tests without a GUI application. The moc file is included after it because a Q_OBJECT
// class defined in a .cpp file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(MessageConventionsTest)
#include "message_conventions_test.moc"
