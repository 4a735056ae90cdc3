/*
 * Checks the voice rules on plain values, with no widgets or application object. Most tests are
 * table driven: a slot ending in _data adds named rows, and Qt Test runs the slot of the same name
 * once per row, fetching the columns by name. The two helpers at the top build messages and
 * metadata for the notice and transcript tests. The tests share no state, so each builds its own
 * pair, transcript or thread and they can run in any order.
 */
#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/assistant/domain/assistant_voice_texts.h"
#include "app/features/assistant/domain/translator_languages.h"
#include "app/features/assistant/domain/voice_transcript.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorva;

namespace {

using OptText = std::optional<QString>;

// The id is made from the first 8 characters of the content, so messages that begin alike get the
// same id. No test here relies on the id.
MessageEntity voiceMessage(const QString& conversationId, const QString& content, const QJsonObject& metadata = {},
                           bool system = false, const OptText& sender = QStringLiteral("Bob"))
{
    MessageEntity m;
    m.id = QStringLiteral("m-") + content.left(8);
    m.conversationId = conversationId;
    m.senderId = QStringLiteral("u-1");
    m.senderName = sender;
    m.content = content;
    m.isSystem = system;
    // Empty metadata is left unset instead of stored as an empty object, so such messages also
    // exercise the code that must test `metadata` before reading it.
    if (!metadata.isEmpty())
        m.metadata = metadata;
    return m;
}

// Text that does not parse gives an empty object, which voiceMessage then treats as no metadata; a
// typing mistake in a row would therefore not show up here.
QJsonObject metadataOf(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

// Lets a table column hold an optional text. The macro must stand outside any namespace and before
// the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(OptText)

// What the voice screen decides without widgets: the languages of translator mode, the transcript
// and its pending lines, the notices fed to the model, and the actions read back from the thread.
class AssistantVoiceDomainTest : public QObject {
    Q_OBJECT
private slots:
    void detectsTheLanguageOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptText>("language");
        QTest::newRow("empty") << QString() << OptText();
        // None of these characters lies in a counted range, so there is no winner and no language,
        // the same result as for empty text.
        QTest::newRow("digits and punctuation") << QStringLiteral("12:30, 4.5 — ?!") << OptText();
        // The larger count wins, not the first script seen: "Привет" gives 6 Cyrillic letters and
        // "how are you" gives 9 Latin ones.
        QTest::newRow("6 Cyrillic, 9 Latin") << QStringLiteral("Привет how are you") << OptText("en");
        // On equal counts the language listed earlier in the detector's table is kept, and "ru"
        // stands before "en" there.
        QTest::newRow("3 and 3: ru first") << QStringLiteral("абв abc") << OptText("ru");
        QTest::newRow("Chinese") << QStringLiteral("你好世界") << OptText("zh");
        QTest::newRow("Arabic") << QStringLiteral("مرحبا") << OptText("ar");
        QTest::newRow("Korean") << QStringLiteral("안녕하세요") << OptText("ko");
        // Only A-Z and a-z count as Latin, so text made of accented letters alone is not
        // recognised.
        QTest::newRow("accented Latin only") << QStringLiteral("éèà") << OptText();
        // Hiragana lies outside the range counted for "zh", so it must not be taken for Chinese.
        QTest::newRow("kana") << QStringLiteral("こんにちは") << OptText();
    }
    void detectsTheLanguageOfAText()
    {
        QFETCH(QString, text);
        QFETCH(OptText, language);
        QCOMPARE(detectLanguageFromText(text), language);
    }

    void fillsTheLanguagePairOnce_data()
    {
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<OptText>("a");
        QTest::addColumn<OptText>("b");
        QTest::newRow("nothing") << QStringList{} << OptText() << OptText();
        QTest::newRow("one") << QStringList{"ru"} << OptText("ru") << OptText();
        // A repeated code must not fill the second slot, or the pair would translate a language
        // into itself.
        QTest::newRow("same twice") << QStringList{"ru", "ru"} << OptText("ru") << OptText();
        QTest::newRow("two") << QStringList{"ru", "en"} << OptText("ru") << OptText("en");
        QTest::newRow("third ignored") << QStringList{"ru", "en", "de"} << OptText("ru") << OptText("en");
        // The empty code is dropped before the slots are looked at, so "en" lands in `a` and `b`
        // stays unset.
        QTest::newRow("empty ignored") << QStringList{"", "en"} << OptText("en") << OptText();
    }
    void fillsTheLanguagePairOnce()
    {
        QFETCH(QStringList, heard);
        QFETCH(OptText, a);
        QFETCH(OptText, b);
        TranslatorLanguagePair pair;
        for (const QString& code : heard)
            pair.update(code);
        QCOMPARE(pair.a, a);
        QCOMPARE(pair.b, b);
    }

    void namesTheOtherLanguageAndItsFlag()
    {
        const TranslatorLanguagePair pair{QStringLiteral("ru"), QStringLiteral("en")};
        QCOMPARE(pair.other(QStringLiteral("ru")), OptText("en"));
        QCOMPARE(pair.other(QStringLiteral("en")), OptText("ru"));
        // A code outside the pair is simply not equal to `a`, so the answer is `a`, here "ru".
        QCOMPARE(pair.other(QStringLiteral("de")), OptText("ru"));
        QCOMPARE(pair.other(std::nullopt), OptText());
        QCOMPARE(languageDisplay(QStringLiteral("ru")), QStringLiteral("🇷🇺"));
        QCOMPARE(languageDisplay(QStringLiteral("en")), QStringLiteral("🇬🇧"));
        QCOMPARE(languageDisplay(QStringLiteral("ar")), QStringLiteral("🇸🇦"));
        // A language without a row in the flag table is shown as its code in capitals.
        QCOMPARE(languageDisplay(QStringLiteral("sv")), QStringLiteral("SV"));
        // The empty QString becomes an optional that is set but holds empty text, which takes
        // another path than an unset one and must also give nothing.
        QCOMPARE(languageDisplay(QString()), QString());
        // split keeps empty parts, so the blank lines between the rules count towards the 37.
        // Adding or removing a line of the prompt means changing this number.
        QCOMPARE(translatorPrompt().split('\n').size(), 37);
    }

    // Follows one spoken line from placeholder to translation. Entries are matched by item id: the
    // placeholder and the recognised text share "user:1", and both answer fragments share "ai:9",
    // so four calls must leave two entries.
    void pairsAnUtteranceWithItsTranslation()
    {
        VoiceTranscript transcript;
        transcript.addPlaceholder(QStringLiteral("user:1"), true);
        transcript.replace(QStringLiteral("user"), QStringLiteral("Привет"), QStringLiteral("user:1"),
                           QStringLiteral("ru"), true);
        // Fragments with the same id are joined in the order they come: "Hel" and "lo" must read
        // "Hello" below.
        transcript.append(QStringLiteral("assistant"), QStringLiteral("Hel"), QStringLiteral("ai:9"), true);
        transcript.append(QStringLiteral("assistant"), QStringLiteral("lo"), QStringLiteral("ai:9"), true);
        QCOMPARE(transcript.entries().size(), size_t(2));
        // An assistant line counts as paired only once a user line points to it, so this has to be
        // checked before the pairing call.
        QVERIFY(!transcript.isPairedAssistant(transcript.entries()[1]));
        transcript.pairLastUserWith(QStringLiteral("ai:9"));
        QCOMPARE(transcript.entries()[0].pairedItemId, OptText("ai:9"));
        QCOMPARE(transcript.pairedOf(transcript.entries()[0])->text, QStringLiteral("Hello"));
        QVERIFY(transcript.isPairedAssistant(transcript.entries()[1]));
        // A second pairing finds no user line left to pair.
        transcript.pairLastUserWith(QStringLiteral("ai:10"));
        QCOMPARE(transcript.entries()[0].pairedItemId, OptText("ai:9"));
        // Removing the user line takes only that line away; the translation it was paired with
        // stays as an entry.
        transcript.remove(QStringLiteral("user:1"));
        QCOMPARE(transcript.entries().size(), size_t(1));
    }

    // Each entry stands for one reason to leave a line out or keep it, and the expected list also
    // fixes that the kept lines stay in transcript order.
    void pendingReplicasLeaveOutWhatTheThreadShows()
    {
        VoiceTranscript transcript;
        transcript.addPlaceholder(QStringLiteral("user:1"), false);  // "…"
        // Left out because the thread below holds the same text with the "voice" source.
        transcript.replace(QStringLiteral("user"), QStringLiteral("Stored"), QStringLiteral("user:2"), {}, false);
        // Text made only of spaces has nothing to show, so it must not become a pending line.
        transcript.replace(QStringLiteral("assistant"), QStringLiteral("  "), QStringLiteral("ai:3"), {}, false);
        // Absent from the thread, just like "New", yet left out: the true flag in the last
        // argument is what sets it apart.
        transcript.replace(QStringLiteral("user"), QStringLiteral("Hola"), QStringLiteral("user:4"), {}, true);
        transcript.replace(QStringLiteral("user"), QStringLiteral("New"), QStringLiteral("user:5"), {}, false);
        transcript.replace(QStringLiteral("assistant"), QStringLiteral("Answer"), QStringLiteral("ai:6"), {}, false);
        const std::vector<MessageEntity> thread{
            voiceMessage(QStringLiteral("t"), QStringLiteral("Stored"), metadataOf(R"({"source":"voice"})")),
            voiceMessage(QStringLiteral("t"), QStringLiteral("Answer"))};  // typed, not a voice line
        // "Answer" stays pending although the thread has a message with that text, since that
        // message carries no "voice" source.
        const std::vector<PendingReplica> expected{{QStringLiteral("user"), QStringLiteral("New")},
                                                   {QStringLiteral("assistant"), QStringLiteral("Answer")}};
        QCOMPARE(pendingReplicas(transcript.entries(), thread), expected);
    }

    // The rows with "none" each trip one filter of incomingMessageNotice, and the rest reach one
    // of its two wordings.
    void feedsOnlyOtherPeoplesMessagesToTheModel_data()
    {
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QJsonObject>("metadata");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expected");  // "none", or a part of the notice
        const QJsonObject none;
        // "thread" is the id the test passes as the assistant's own conversation; the other rows
        // use "c1" to get past that filter.
        QTest::newRow("own thread") << "thread"
                                    << "hi" << none << false << "Bob"
                                    << "none";
        QTest::newRow("assistantRole") << "c1"
                                       << "hi" << metadataOf(R"({"assistantRole":"assistant"})") << false << "Bob"
                                       << "none";
        QTest::newRow("empty") << "c1"
                               << "" << none << false << "Bob"
                               << "none";
        QTest::newRow("other system") << "c1"
                                      << "joined" << none << true << "Server"
                                      << "none";
        QTest::newRow("new message") << "c1"
                                     << "hi there" << none << false << "Bob"
                                     << "Новое входящее сообщение от \"Bob\" (conversationId: c1): \"hi there\"";
        // The sender column is a plain text, so an empty one stands for a message with no sender
        // name; the test turns it into an unset optional.
        QTest::newRow("unknown sender") << "c1"
                                        << "hi" << none << false << ""
                                        << "от \"Unknown\"";
        // A system message gets through only with this sender name. The expected part spans the
        // heading, the content and the blank lines round it, so it also fixes their order.
        QTest::newRow("analyst") << "c1"
                                 << "result" << none << true << "AI Аналитик"
                                 << "AI Аналитик завершил анализ и прислал ответ:\n\nresult\n\n";
    }
    void feedsOnlyOtherPeoplesMessagesToTheModel()
    {
        QFETCH(QString, conversationId);
        QFETCH(QString, content);
        QFETCH(QJsonObject, metadata);
        QFETCH(bool, system);
        QFETCH(QString, sender);
        QFETCH(QString, expected);
        const MessageEntity m =
            voiceMessage(conversationId, content, metadata, system, sender.isEmpty() ? OptText() : OptText(sender));
        const std::optional<QString> notice = incomingMessageNotice(m, QStringLiteral("thread"));
        if (expected == QLatin1String("none")) {
            QCOMPARE(notice, OptText());
        } else {
            QVERIFY(notice);
            // Only a part is compared, which leaves the closing instructions free to change; on
            // failure the whole notice is printed.
            QVERIFY2(notice->contains(expected), qPrintable(*notice));
        }
    }

    void cutsALongAnalystAnswer()
    {
        // 700 characters are over the limit of 600, so the cut must happen. The two checks below
        // work together: a run of 600 followed by dots must be there, and a run of 601 must not,
        // which leaves exactly 600.
        const QString answer(700, QLatin1Char('x'));
        // The last argument leaves the thread id unset, so the own-thread filter does not apply.
        const std::optional<QString> notice = incomingMessageNotice(
            voiceMessage(QStringLiteral("c1"), answer, {}, true, QStringLiteral("AI Аналитик")), {});
        QVERIFY(notice);
        QVERIFY(notice->contains(QString(600, QLatin1Char('x')) + QStringLiteral("...\n\n")));
        QVERIFY(!notice->contains(QString(601, QLatin1Char('x'))));
    }

    void readsActionsFromMetadata_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("present");
        QTest::newRow("call") << R"({"action":{"type":"call_made","entityId":"x","title":"Anna"}})" << true;
        QTest::newRow("with chat")
            << R"({"action":{"type":"message_sent","entityId":"m","title":"t","conversationId":"c"}})" << true;
        // An action type the client does not know gives no action, as do a missing title and a
        // field of the wrong type; none of these rows may throw.
        QTest::newRow("unknown type") << R"({"action":{"type":"unknown","entityId":"x","title":"t"}})" << false;
        QTest::newRow("no title") << R"({"action":{"type":"call_made","entityId":"x"}})" << false;
        QTest::newRow("number type") << R"({"action":{"type":3,"entityId":"x","title":"t"}})" << false;
        QTest::newRow("not an object") << R"({"action":"call_made"})" << false;
        QTest::newRow("no action") << R"({"source":"voice"})" << false;
    }
    void readsActionsFromMetadata()
    {
        QFETCH(QString, metadata);
        QFETCH(bool, present);
        const std::optional<AssistantAction> action =
            AssistantAction::fromMetadata(QJsonDocument::fromJson(metadata.toUtf8()).object());
        QCOMPARE(action.has_value(), present);
        // The objects are compared whole, so "with chat" proves that "conversationId" is written
        // back and "call" proves that it is not added, even as null, when it was missing.
        if (action) {
            // Read back and written again, an action keeps its wire form.
            const QJsonObject written = QJsonDocument::fromJson(action->toJson().toJson()).object();
            QCOMPARE(written, QJsonDocument::fromJson(metadata.toUtf8()).object().value("action").toObject());
        }
        // These checks do not use the row's data; they run again with each row. Wire names must
        // match in case, so "Web_link" is refused.
        QVERIFY(assistantActionTypeFromWire(QStringLiteral("web_link")) == AssistantActionType::webLink);
        QVERIFY(!assistantActionTypeFromWire(QStringLiteral("Web_link")));
        QCOMPARE(assistantActionTypeText(AssistantActionType::callMade),
                 QStringLiteral("AssistantActionType.callMade"));
    }
};

// Runs the tests without creating an application object, which is enough while nothing here needs
// an event loop or widgets.
QTEST_APPLESS_MAIN(AssistantVoiceDomainTest)
#include "assistant_voice_domain_test.moc"
