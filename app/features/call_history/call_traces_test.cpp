#include "app/core/utils/async.h"
#include "app/features/call_history/call_history_module.h"
#include "app/features/call_history/presentation/call_history_screen.h"
#include "app/features/call_history/presentation/call_history_test_support.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// Calls between the signed-in user and Ann, driven through the dev server by both sides' real
// messenger connections the way the call screens and the incoming-call sheet send them: the call's
// line reaches the chat and the tile, and its item reaches an open call history, all without a
// restart.
class CallTracesTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;
    QTemporaryDir annDir_;
    std::unique_ptr<BoxStore> annBoxes_;
    std::unique_ptr<CallHistoryWorld> w_;
    std::unique_ptr<MessengerRig> mine_;
    std::unique_ptr<MessengerRig> ann_;
    DevServer::Tokens annTokens_;
    QString conversation_;

    MessengerRig& side(const QString& who) { return who == QLatin1String("me") ? *mine_ : *ann_; }

    int heard(const QString& event) { return int(socketEntries(fx_.server, event).size()); }

    // One step: "me:invite", "ann:answer", "me:end" (the hang-up: the socket event and the REST
    // request), "ann:decline" (the incoming-call sheet: the socket event alone) or "+N" (N seconds
    // pass on the server's call clock). Each socket step waits until the server has it.
    void act(const QString& step, const QString& room)
    {
        if (step.startsWith(QLatin1Char('+'))) {
            fx_.server.request("POST", "/__test__/calls/clock", QJsonObject{{"seconds", step.mid(1).toInt()}});
            return;
        }
        const QString who = step.section(QLatin1Char(':'), 0, 0);
        const QString what = step.section(QLatin1Char(':'), 1);
        MessengerRig& r = side(who);
        const QString event = what == QLatin1String("invite") ? QStringLiteral("call_invite")
            : what == QLatin1String("answer")                 ? QStringLiteral("call_answered")
                                                              : QStringLiteral("call_ended");
        const int before = heard(event);
        // Either answer on the incoming-call sheet dismisses the invitation first.
        if (what == QLatin1String("answer") || what == QLatin1String("decline"))
            r.invites->add(DismissCallInvite{});
        if (what == QLatin1String("invite"))
            r.source.sendCallInvite(conversation_, room);
        else if (what == QLatin1String("answer"))
            r.source.sendCallAnswered(conversation_, room);
        else
            r.source.sendCallEnded(conversation_, room);
        QTRY_VERIFY(heard(event) > before);
        if (what == QLatin1String("end")) {
            const int posted = int(fx_.server.journal(QStringLiteral("/messenger/call-ended")).size());
            startDetached(r.calls.sendCallEnded(conversation_, room), QStringLiteral("[test]"));
            QTRY_VERIFY(fx_.server.journal(QStringLiteral("/messenger/call-ended")).size() > posted);
        }
    }

    const ConversationEntity* tile()
    {
        for (const ConversationEntity& c : mine_->bloc->conversations())
            if (c.id == conversation_)
                return &c;
        return nullptr;
    }
    QStringList chatLines()
    {
        QStringList out;
        for (const MessageEntity& m : mine_->bloc->messages(conversation_))
            if (m.isSystem)
                out << m.senderId + QLatin1Char(' ') + m.content;
        return out;
    }
    static const CallEntry* rowOf(CallHistoryScreen* screen, const QString& id)
    {
        for (const CallEntry& row : screen->model()->rows())
            if (row.id == id)
                return &row;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    void init()
    {
        // The history world resets the server; the fixture's reset then signs the demo user in anew.
        w_ = std::make_unique<CallHistoryWorld>(fx_.server);
        QVERIFY(fx_.reset());
        w_->me = fx_.me;
        w_->goOnline();
        annTokens_ = fx_.server.mintTokens({}, QJsonObject{{"username", "ann"}, {"firstName", "Ann"}});
        conversation_ = seedConversation(fx_.server, {fx_.me.userId, annTokens_.userId});

        mine_ = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*mine_, fx_.me));
        QDir().mkpath(annDir_.path());
        annBoxes_ = std::make_unique<BoxStore>(annDir_.path());
        MessengerCacheService::init(*annBoxes_);
        ann_ = std::make_unique<MessengerRig>(fx_.server.baseUrl().toString(), fx_.clock, *annBoxes_);
        ann_->signIn(annTokens_.accessToken, annTokens_.refreshToken);
        QVERIFY(fx_.connect(*ann_, annTokens_));
        QTRY_VERIFY(tile());
    }

    void cleanup()
    {
        w_.reset();
        ann_.reset();
        mine_.reset();
        annBoxes_.reset();
        QDir(annDir_.path()).removeRecursively();
    }

    void eachOutcomeShowsInTheChatTheTileAndTheHistory_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("missedBadge");
        QTest::addColumn<bool>("missedRow");
        QTest::addColumn<int>("seconds");

        QTest::newRow("I call, Ann answers, I hang up")
            << QStringList{"me:invite", "ann:answer", "+65", "me:end", "ann:end"} << "📞 Call ended · 1:05"
            << "me" << false << false << 65;
        QTest::newRow("Ann calls, I answer, Ann hangs up")
            << QStringList{"ann:invite", "+2", "me:answer", "+3600", "ann:end", "me:end"} << "📞 Call ended · 1:00:00"
            << "ann" << false << false << 3600;
        QTest::newRow("Ann calls, I decline") << QStringList{"ann:invite", "+5", "me:decline"} << "📞 Call declined"
                                              << "me" << false << false << 0;
        QTest::newRow("I call, Ann declines") << QStringList{"me:invite", "ann:decline"} << "📞 Call declined"
                                              << "ann" << false << false << 0;
        QTest::newRow("Ann calls, nobody answers") << QStringList{"ann:invite", "+30", "ann:end"} << "📞 Missed call"
                                                   << "ann" << true << true << 0;
        QTest::newRow("I call, nobody answers") << QStringList{"me:invite", "+30", "me:end"} << "📞 Missed call"
                                                << "me" << false << false << 0;
    }

    void eachOutcomeShowsInTheChatTheTileAndTheHistory()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, line);
        QFETCH(QString, sender);
        QFETCH(bool, missedBadge);
        QFETCH(bool, missedRow);
        QFETCH(int, seconds);

        // The history is open before the call, with the app's own triggers for a refresh.
        CallHistoryServices services = w_->services();
        services.watchCallEnds = [this](QObject* context, std::function<void()> refresh) {
            watchCallEnds(&mine_->callEvents, mine_->bloc.get(), context, std::move(refresh));
        };
        auto* screen = new CallHistoryScreen(std::move(services), w_->host.get());
        w_->host->layout()->addWidget(screen);
        w_->host->show();
        QVERIFY(w_->settle([screen] { return screen->listState() == CallHistoryScreen::ListState::Filled; }));
        const int rowsBefore = int(screen->model()->rows().size());

        const QString room = QStringLiteral("room-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        for (const QString& step : steps)
            act(step, room);

        const QJsonArray records = fx_.server.request("GET", "/__test__/calls/records").json().value("calls").toArray();
        QCOMPARE(records.size(), 1);
        const QString callId = records[0].toObject().value("id").toString();
        const QString senderId = sender == QLatin1String("me") ? fx_.me.userId : annTokens_.userId;

        // The chat and the tile, from the realtime message alone.
        QTRY_COMPARE(chatLines(), QStringList{senderId + QLatin1Char(' ') + line});
        const ConversationEntity* c = tile();
        QVERIFY(c);
        QCOMPARE(c->lastMessageContent.value_or(QString()), line);
        QVERIFY(c->lastMessageIsSystem);
        QCOMPARE(c->unreadCount, sender == QLatin1String("me") ? 0 : 1);
        QCOMPARE(hasMissedCall(*c, fx_.me.userId, QStringLiteral("Missed call")), missedBadge);

        // The open history, refreshed by the call's end.
        QVERIFY(w_->settle([&] { return rowOf(screen, callId) != nullptr; }));
        const CallEntry* row = rowOf(screen, callId);
        QCOMPARE(row->name, QStringLiteral("Ann"));
        QCOMPARE(row->conversationId.value_or(QString()), conversation_);
        QCOMPARE(row->isMissed, missedRow);
        QCOMPARE(row->durationSec.value_or(-1), seconds);
        QCOMPARE(int(screen->model()->rows().size()), rowsBefore + 1);
        QCOMPARE(screen->model()->rows().first().id, callId);
    }
};

QTEST_MAIN(CallTracesTest)
#include "call_traces_test.moc"
