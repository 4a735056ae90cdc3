// The composer against the dev server, through the real state holder, repository and socket.

#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// The messenger as the app wires it, over the dev server, with a composer and its bar.
struct Room {
    // Signs in and opens the draft store before the composer is made, because the composer's
    // constructor already asks for the owner and the stored draft. No fitsOnWire is given, so the
    // composer refuses no text for its size here.
    Room(MessengerServerFixture& fx, const QString& conversationId)
        : rig(fx.server.baseUrl().toString(), fx.clock, fx.boxes), drafts(fx.boxes)
    {
        rig.signIn(fx.me.accessToken, fx.me.refreshToken);
        drafts.init();
        ComposerController::Setup setup;
        setup.conversationId = conversationId;
        setup.drafts = &drafts;
        // Looked up at every draft read and write, so a draft goes to the user signed in at that
        // moment, or to an empty id when there is none.
        setup.draftOwner = [this] { return rig.bloc->state().currentUserId.value_or(QString()); };
        setup.clock = &fx.clock;
        setup.sink = [this](MessengerEvent e) { rig.bloc->add(std::move(e)); };
        setup.fileAttachmentText = [] { return QStringLiteral("📎 File"); };
        composer = std::make_unique<ComposerController>(std::move(setup));
        InputBar::Hooks hooks;
        hooks.onSend = [this] { composer->sendMessage(); };
        bar = std::make_unique<InputBar>(composer->document(), std::move(hooks), fx.clock);
        bar->show();
    }

    // The order matters on destruction, which runs from the bottom up: the bar uses the composer's
    // document, and the composer may still write its draft through drafts and rig.
    MessengerRig rig;
    MessageDraftService drafts;
    std::unique_ptr<ComposerController> composer;
    std::unique_ptr<InputBar> bar;
};

}  // namespace

class ComposerRoadTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // The chat events the server received, in order: (event, payload).
    QList<QPair<QString, QJsonObject>> chatEvents()
    {
        QList<QPair<QString, QJsonObject>> out;
        for (const QJsonValue& entry : fx_.server.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            const QString event = o.value("event").toString();
            // Other socket events are skipped, so the tests can compare positions and counts of
            // these two.
            if (event == "typing" || event == "message")
                out.append({event, o.value("data").toObject()});
        }
        return out;
    }

    // Creates a conversation between me and u-ann and returns the id the server gave it. Messages
    // need that id, so they follow in a second request, each with conversationId filled in.
    QString seed(const QString& me, const QString& type, const QJsonArray& messages = {})
    {
        const QJsonObject conversation{{"type", type}, {"participantIds", QJsonArray{me, "u-ann"}}};
        QJsonObject body{{"conversations", QJsonArray{conversation}}};
        const QString id =
            fx_.server.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
        if (!messages.isEmpty()) {
            QJsonArray withIds;
            for (const QJsonValue& m : messages) {
                QJsonObject o = m.toObject();
                o.insert("conversationId", id);
                withIds.append(o);
            }
            fx_.server.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", withIds}});
        }
        return id;
    }

    // Goes through key events on the real field, so Return reaches the bar's event filter and
    // sends, as it would for a user.
    void typeAndEnter(Room& room, const QString& text)
    {
        room.bar->field()->setFocus();
        QTest::keyClicks(room.bar->field(), text);
        QTest::keyClick(room.bar->field(), Qt::Key_Return);
    }

private slots:
    // Runs once; when the server does not start, Qt Test skips the remaining tests and prints its
    // error text.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Runs before each test. chatEvents() reads the whole journal, so the counts need a server
    // without events of an earlier test.
    void init() { QVERIFY(fx_.reset()); }

    // Five letters make five text changes but one typing-on; Return adds the message and then
    // typing-off, which gives three events in that order.
    void helloGoesOutWithOneTypingOnAndOneOff()
    {
        const QString c = seed(fx_.me.userId, "DIRECT");
        Room room(fx_, c);
        QVERIFY(fx_.connect(room.rig, fx_.me));
        typeAndEnter(room, QStringLiteral("hello"));
        // The clock tick turns into the server's copy on the echo.
        QCOMPARE(room.rig.bloc->messages(c).size(), size_t(1));
        QVERIFY(room.rig.bloc->messages(c).at(0).id.startsWith("temp_"));
        QTRY_VERIFY(!room.rig.bloc->messages(c).empty() && !room.rig.bloc->messages(c).at(0).id.startsWith("temp_"));
        QTRY_COMPARE(chatEvents().size(), 3);
        // Passes the 3 s idle time of the composer, then gives the socket 200 ms of real time, so
        // that a surplus typing-off would show up as a fourth event.
        fx_.clock.advance(3500ms);
        QTest::qWait(200);
        const auto events = chatEvents();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].first, QStringLiteral("typing"));
        QCOMPARE(events[0].second, (QJsonObject{{"conversationId", c}, {"isTyping", true}}));
        QCOMPARE(events[1].first, QStringLiteral("message"));
        QCOMPARE(events[1].second.value("content").toString(), QStringLiteral("hello"));
        QCOMPARE(events[1].second.value("conversationId").toString(), c);
        // The temporary id is temp_ followed by a version 4 UUID: the third group starts with 4,
        // the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression("^temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(events[1].second.value("clientTempId").toString())
                    .hasMatch());
        QCOMPARE(events[2].second, (QJsonObject{{"conversationId", c}, {"isTyping", false}}));
        QCOMPARE(room.composer->text(), QString());
        room.composer->close();
    }

    void replyToAnnInAGroupQuotesSixtyCharacters()
    {
        const QString c = seed(fx_.me.userId, "GROUP");
        Room room(fx_, c);
        QVERIFY(fx_.connect(room.rig, fx_.me));
        MessageEntity ann;
        ann.id = QStringLiteral("m-ann");
        ann.conversationId = c;
        ann.senderId = QStringLiteral("u-ann");
        ann.senderName = QStringLiteral("Ann");
        // 61 characters, one more than the quote keeps, so the expected text ends in three dots.
        ann.content = QString(60, QLatin1Char('a')) + QLatin1Char('b');
        room.composer->setReply(ann, ann.senderName);
        typeAndEnter(room, QStringLiteral("ok"));
        QTRY_VERIFY(!chatEvents().isEmpty() && chatEvents().last().first == "typing");
        QString sent;
        for (const auto& [event, payload] : chatEvents())
            if (event == "message")
                sent = payload.value("content").toString();
        QCOMPARE(sent, QStringLiteral("↩ Ann: «") + QString(60, QLatin1Char('a')) + QStringLiteral("...»\nok"));
        QVERIFY(!room.composer->replyTo());
        room.composer->close();
    }
};

QTEST_MAIN(ComposerRoadTest)
#include "composer_road_test.moc"
