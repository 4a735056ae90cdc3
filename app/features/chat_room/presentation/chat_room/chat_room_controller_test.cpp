#include "app/core/testing/fake_clock.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_controller.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QTest>

#include <algorithm>

using namespace zorva;
using namespace zorva::testing;

// The room's bookkeeping on virtual time: read reports after a quiet spell, and the older-page
// guard. Steps are small scripts so each row reads as what happens in the room.
class ChatRoomControllerTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;
    QString conversation_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<ChatRoomController> room_;

    MessageEntity incoming(int i) const
    {
        MessageEntity m;
        m.id = QStringLiteral("seen-%1").arg(i);
        m.conversationId = conversation_;
        m.senderId = QStringLiteral("other");
        m.sentAt = Instant::fromUtc(2026, 1, 1, 9, 0, i);
        return m;
    }

    QList<QJsonObject> markReads()
    {
        QList<QJsonObject> out;
        for (const QJsonObject& report : socketEvents(fx_.server, "mark_read"))
            if (report.contains("upToSentAt"))
                out << report;
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    void init()
    {
        QVERIFY(fx_.reset());
        conversation_ =
            fx_.server.request("POST", "/__test__/chat-room/seed", {{"userId", fx_.me.userId}, {"pages", 1}})
                .json()
                .value("DIRECT")
                .toString();
        clock_ = std::make_unique<FakeClock>();
        rig_ = std::make_unique<MessengerRig>(fx_.server.baseUrl().toString(), *clock_, fx_.boxes);
        rig_->signIn(fx_.me.accessToken, fx_.me.refreshToken);
        QVERIFY(fx_.connect(*rig_, fx_.me));
        ChatRoomArgs args;
        args.id = conversation_;
        room_ = std::make_unique<ChatRoomController>(args,
                                                     ChatRoomController::Services{*rig_->bloc, rig_->source, *clock_});
        room_->open();
        // The first page arrives and the room marks the whole conversation read.
        QTRY_VERIFY(!rig_->bloc->messages(conversation_).empty());
        QTest::qWait(100);
        fx_.server.clearJournal();
    }

    void cleanup()
    {
        room_.reset();
        rig_.reset();
        clock_.reset();
    }

    // "seen N" marks incoming message N (later N, later sent) as seen; "wait N" moves N ms.
    void readReportWaitsForQuiet_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("reported");  // the message named by the one report, -1 for none
        QTest::newRow("399 ms of quiet") << QStringList{"seen 0", "wait 399"} << -1;
        QTest::newRow("400 ms of quiet") << QStringList{"seen 0", "wait 400"} << 0;
        QTest::newRow("a new sighting restarts the wait")
            << QStringList{"seen 0", "wait 300", "seen 1", "wait 399"} << -1;
        QTest::newRow("one report for a burst") << QStringList{"seen 0", "wait 300", "seen 1", "wait 400"} << 1;
        QTest::newRow("an older sighting keeps the newest")
            << QStringList{"seen 2", "wait 100", "seen 1", "wait 400"} << 2;
    }
    void readReportWaitsForQuiet()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, reported);
        for (const QString& step : steps) {
            const int n = step.section(' ', 1).toInt();
            if (step.startsWith(QLatin1String("seen")))
                room_->onMessageSeen(incoming(n));
            else
                clock_->advance(std::chrono::milliseconds(n));
        }
        if (reported < 0) {
            QTest::qWait(200);
            QCOMPARE(markReads().size(), 0);
            return;
        }
        QTRY_COMPARE(markReads().size(), 1);
        const QJsonObject report = markReads().first();
        QCOMPARE(report.value("conversationId").toString(), conversation_);
        QCOMPARE(report.value("upToMessageId").toString(), incoming(reported).id);
        // The moment in UTC, ISO-8601 with "Z".
        QCOMPARE(report.value("upToSentAt").toString(), incoming(reported).sentAt.toUtc().toIsoString());
        QVERIFY(report.value("upToSentAt").toString().endsWith(QLatin1Char('Z')));
        // Quiet afterwards: no second report.
        clock_->advance(std::chrono::milliseconds(2000));
        QTest::qWait(100);
        QCOMPARE(markReads().size(), 1);
    }

    // The server's read cursor becomes the time the reader saw up to, not the time the report came.
    void serverCursorIsTheTimeReadUpTo()
    {
        room_->onMessageSeen(incoming(3));
        clock_->advance(ChatRoomController::kMarkReadQuiet);
        QTRY_COMPARE(markReads().size(), 1);
        const QJsonObject state =
            fx_.server
                .request("GET", QStringLiteral("/messenger/conversations/%1/read-state").arg(conversation_), {},
                         {{"Authorization", "Bearer " + fx_.me.accessToken.toUtf8()}})
                .json();
        std::optional<Instant> cursor;
        for (const QJsonValue& p : state.value("participants").toArray())
            if (p.toObject().value("userId").toString() == fx_.me.userId)
                cursor = Instant::parse(p.toObject().value("lastReadAt").toString());
        QVERIFY(cursor);
        QCOMPARE(cursor->microsecondsSinceEpoch(), incoming(3).sentAt.microsecondsSinceEpoch());
    }

    // The list is 1000 px tall past the viewport; older pages are asked for within 300 px of
    // the top, one at a time and at least 1000 ms apart. "scroll N" reports an offset from the
    // newest end, "page" delivers a page with more behind it, "last" the final page.
    void olderPageGuard_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("requests");
        QTest::newRow("exactly 300 px from the top") << QStringList{"scroll 700"} << 0;
        QTest::newRow("within 300 px") << QStringList{"scroll 701"} << 1;
        QTest::newRow("one at a time") << QStringList{"scroll 800", "wait 2000", "scroll 900"} << 1;
        QTest::newRow("999 ms after the last ask") << QStringList{"scroll 800", "page", "wait 999", "scroll 900"} << 1;
        QTest::newRow("1000 ms after the last ask")
            << QStringList{"scroll 800", "page", "wait 1000", "scroll 900"} << 2;
        QTest::newRow("nothing older") << QStringList{"scroll 800", "last", "wait 5000", "scroll 1000"} << 1;
    }
    void olderPageGuard()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, requests);
        int shown = 50;
        room_->syncMessages(shown, true);
        int asked = 0;
        for (const QString& step : steps) {
            const int n = step.section(' ', 1).toInt();
            if (step.startsWith(QLatin1String("scroll"))) {
                const bool before = room_->isLoadingMore();
                room_->onScrollChanged(n, 1000);
                asked += !before && room_->isLoadingMore();
            } else if (step == QLatin1String("page") || step == QLatin1String("last")) {
                shown += 50;
                room_->syncMessages(shown, step == QLatin1String("page"));
            } else {
                clock_->advance(std::chrono::milliseconds(n));
            }
        }
        QCOMPARE(asked, requests);
    }

    // A page that arrives after an ask hands back the offset to restore, once.
    void olderPageRestoresTheOffsetOnce()
    {
        room_->syncMessages(50, true);
        room_->onScrollChanged(950, 1000);
        QVERIFY(room_->isLoadingMore());
        QCOMPARE(room_->syncMessages(100, true), std::optional<int>(950));
        QCOMPARE(room_->syncMessages(101, true), std::nullopt);
    }

    // A room over a chat of 120 messages (pages of 50, 50 and 20) with a body that reports its
    // rows as the real one does: 20 px each under a 400 px viewport, the offset restored after a
    // page. Reaching the top while the last ask's spacing runs still loads the next page when
    // the spacing ends, and pushing against the top (where nothing scrolls) loads the rest.
    void olderPagesLoadUntilTheStart_data()
    {
        QTest::addColumn<bool>("pushing");
        QTest::newRow("scrolled to the top inside the spacing") << false;
        QTest::newRow("pushed against the top") << true;
    }
    void olderPagesLoadUntilTheStart()
    {
        QFETCH(bool, pushing);
        room_.reset();
        const QString chat = seedConversation(fx_.server, {fx_.me.userId, fx_.otherUser(QStringLiteral("olga"))}, 120);
        ChatRoomArgs args;
        args.id = chat;
        ChatRoomController room(args, ChatRoomController::Services{*rig_->bloc, rig_->source, *clock_});
        int offset = 0;
        auto extent = [&] { return std::max(0, 20 * int(rig_->bloc->messages(chat).size()) - 400); };
        connect(rig_->bloc.get(), &BlocBase::stateChanged, &room, [&] {
            const auto& cursors = rig_->bloc->state().nextCursors;
            const auto cursor = cursors.find(chat);
            const auto restore = room.syncMessages(int(rig_->bloc->messages(chat).size()),
                                                   cursor != cursors.end() && cursor->second.has_value());
            if (restore) {
                offset = *restore;
                room.onScrollChanged(offset, extent());
            }
        });
        room.open();
        QTRY_COMPARE(rig_->bloc->messages(chat).size(), size_t(50));
        QVERIFY(room.hasMore());
        const QString pages = QStringLiteral("GET /messenger/conversations/%1/messages").arg(chat);
        fx_.server.clearJournal();

        // The top: the second page comes, and the view stays where the user was.
        offset = extent();
        room.onScrollChanged(offset, extent());
        QTRY_COMPARE(rig_->bloc->messages(chat).size(), size_t(100));
        QCOMPARE(offset, 600);
        QVERIFY(!room.isLoadingMore());

        // The top again at once, by a scroll or by a push that moves nothing.
        if (pushing) {
            room.onTopPushed();
        } else {
            offset = extent();
            room.onScrollChanged(offset, extent());
        }
        QTest::qWait(150);
        QCOMPARE(fx_.httpCalls(pages).size(), 1);
        clock_->advance(ChatRoomController::kLoadMoreSpacing);
        QTRY_COMPARE(rig_->bloc->messages(chat).size(), size_t(120));
        QCOMPARE(fx_.httpCalls(pages).size(), 2);
        QVERIFY(!room.hasMore());

        // Nothing older: further pushes ask for nothing.
        room.onTopPushed();
        clock_->advance(std::chrono::milliseconds(5000));
        room.onTopPushed();
        QTest::qWait(150);
        QCOMPARE(fx_.httpCalls(pages).size(), 2);
        room.close();
    }
};

QTEST_MAIN(ChatRoomControllerTest)
#include "chat_room_controller_test.moc"
