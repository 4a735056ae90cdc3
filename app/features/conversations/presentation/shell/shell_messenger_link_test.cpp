/*
 * Drives the link against a local test server and checks both ends: what the server received, and
 * what the sheets, the pushed locations and the error bar show. A helper builds a rig of blocs, a
 * shell widget and the link between them; the tests then emit server events or add bloc actions
 * and poll until the effect arrives. The server fixture is shared and is reset before each test or
 * data row. Checks that something did not happen wait a fixed short time first, since there is
 * nothing to poll for. The screenshot test opens a sheet directly, without a link.
 */
#include "app/core/testing/wait.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/conversations/presentation/shell/incoming_call_sheet.h"
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

using namespace zorva;
using namespace zorva::testing;

class ShellMessengerLinkTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // Member order matters: members are destroyed in reverse, so the shell and the link it owns go
    // before the rig, whose blocs the link holds by reference.
    struct Frame {
        std::unique_ptr<MessengerRig> rig;
        std::unique_ptr<QWidget> shell;
        // Owned by the shell as its child. Replacing the shell destroys the link, and attach()
        // must then set this pointer again.
        ShellMessengerLink* link = nullptr;
        QStringList pushed;
    };

    // Without storeUserId the rig has a token but no user id. With show set to false the caller
    // can prepare the shell, for instance with a locale, before its first frame starts the
    // connection.
    std::unique_ptr<Frame> frame(bool storeUserId = true, bool show = true)
    {
        auto f = std::make_unique<Frame>();
        f->rig = fx_.rig(fx_.me);
        f->rig->secureStore.entries.insert("access_token", fx_.me.accessToken);
        if (storeUserId)
            f->rig->secureStore.entries.insert("user_id", fx_.me.userId);
        f->shell = std::make_unique<QWidget>();
        f->shell->resize(900, 640);
        // Attached while the shell is still hidden, so the start goes through the Show event and
        // not through the constructor's check for a visible shell.
        attach(*f);
        if (show)
            f->shell->show();
        return f;
    }

    // Can be called again on the same frame after its shell is replaced, which puts a new link
    // over blocs that are already running. No ring is passed, so the sheets stay silent.
    void attach(Frame& f)
    {
        // The push callback keeps this address. It stays valid when the frame is returned, because
        // the Frame lives on the heap and only its unique_ptr moves.
        Frame* raw = &f;
        f.link = new ShellMessengerLink(f.shell.get(),
                                        {*f.rig->bloc, *f.rig->invites, f.rig->source, f.rig->secure,
                                         [raw](const QString& l) { raw->pushed << l; }, f.rig->groups.get(),
                                         f.rig->requests.get()});
    }

    // Counts the connect entries the server has logged, so a second connection shows up even if
    // the first has closed since.
    int socketConnects() { return int(socketEntries(fx_.server, "connect").size()); }

    // Sent to the signed-in user, so it reaches the link the way a real invite does: socket,
    // invite bloc, then onState.
    void invite(const QJsonObject& payload) { fx_.server.emitEvent("call_invite", payload, fx_.me.userId); }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Runs before each test function and each data row, so sockets, logged events and seeded data
    // do not carry over.
    void init() { QVERIFY(fx_.reset()); }

    void connectsOnceAfterTheFirstFrame()
    {
        auto f = frame();
        // Polled, because the connection comes only after the zero timer, the storage read and the
        // socket handshake.
        QTRY_COMPARE(fx_.server.sockets().size(), 1);
        QCOMPARE(fx_.server.sockets().first().toObject().value("userId").toString(), fx_.me.userId);
        QCOMPARE(f->rig->bloc->state().currentUserId, std::optional<QString>(fx_.me.userId));
        // A new frame over a messenger already connected for the stored user adds nothing.
        f->shell.reset();
        f->shell = std::make_unique<QWidget>();
        attach(*f);
        f->shell->show();
        // A wrong second connection would need time to arrive; checking at once would pass even if
        // one were on its way.
        QTest::qWait(100);
        QCOMPARE(socketConnects(), 1);
    }

    void withoutAStoredUserEveryFrameConnects()
    {
        // No user id is stored, so connectStep can't tell that the running messenger belongs to
        // this user and asks for a connection for every new frame.
        auto f = frame(false);
        QTRY_COMPARE(socketConnects(), 1);
        QVERIFY(!f->rig->bloc->state().currentUserId);
        // Assigning the new shell deletes the old one together with its link; the rig and its
        // messenger carry on.
        f->shell = std::make_unique<QWidget>();
        attach(*f);
        f->shell->show();
        QTRY_COMPARE(socketConnects(), 2);
    }

    // A hidden shell meets neither start condition: it isn't visible in the constructor and has
    // sent no Show event. The connect count must stay 0 until show() and then reach 1.
    void aHiddenFrameWaitsForItsFirstFrame()
    {
        auto f = frame(true, false);
        QTest::qWait(100);
        QCOMPARE(socketConnects(), 0);
        f->shell->show();
        QTRY_COMPARE(socketConnects(), 1);
    }

    // An empty location means that nothing may be pushed, and an empty ended object that no
    // call_ended may reach the server.
    void theSheetAnswersTheCall_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QJsonObject>("ended");
        const QJsonObject plain{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User"}};
        QTest::newRow("accept") << plain << true << "/dashboard/voice?room=r1&convId=c1&incoming=1&callee=Test%20User"
                                << QJsonObject{};
        QTest::newRow("decline") << plain << false << "" << QJsonObject{{"conversationId", "c1"}, {"roomName", "r1"}};
        // A decline needs both a conversation and a room to tell the caller; here the conversation
        // is missing, so the sheet closes and nothing is sent.
        QTest::newRow("decline without a conversation")
            << QJsonObject{{"roomName", "r1"}, {"fromUserName", "Test User"}} << false << "" << QJsonObject{};
        // The & and = inside the values must come out as %26 and %3D. Left raw, "x&publicCode=y"
        // would split into room=x and a separate publicCode key.
        QTest::newRow("a hostile room name stays one value")
            << QJsonObject{{"roomName", "x&publicCode=y"}, {"conversationId", "c&d=1"}, {"fromUserName", "Eve"}} << true
            << "/dashboard/voice?room=x%26publicCode%3Dy&convId=c%26d%3D1&incoming=1&callee=Eve" << QJsonObject{};
        // With no name in the invite and no matching chat, the callee falls back to the general
        // word "User". The key's +, / and = must be encoded too, since a raw + in a query can be
        // read as a space.
        QTest::newRow("key, avatar and no name")
            << QJsonObject{{"roomName", "r2"}, {"e2eeKey", "k+/="}, {"fromUserAvatar", "https://a/b.png"}} << true
            << "/dashboard/voice?room=r2&incoming=1&e2ee=k%2B%2F%3D&callee=User&calleeAvatar=https%3A%2F%2Fa%2Fb.png"
            << QJsonObject{};
        // The caller's picture belongs to the caller's tile: the call knows whose it is.
        QTest::newRow("the caller is named")
            << QJsonObject{{"roomName", "r3"},
                           {"fromUserId", "u-ann"},
                           {"fromUserName", "Ann"},
                           {"fromUserAvatar", "https://a/ann.png"}}
            << true
            << "/dashboard/voice?room=r3&incoming=1&callee=Ann&calleeAvatar=https%3A%2F%2Fa%2Fann.png&calleeId=u-ann"
            << QJsonObject{};
    }

    void theSheetAnswersTheCall()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, accept);
        QFETCH(QString, location);
        QFETCH(QJsonObject, ended);
        auto f = frame();
        // The invite is emitted once and not repeated, so both the client and the server must see
        // the socket as connected before it goes out.
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        QTRY_VERIFY(fx_.server.sockets().size() == 1);
        invite(payload);
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        const QString cardConversation = payload.value("conversationId").toString();
        // Counts the invite cards in the conversation, known by their id prefix. Rows without a
        // conversation have no chat to look in and count as 0.
        const auto liveCards = [&] {
            if (cardConversation.isEmpty())
                return 0;
            const auto& list = f->rig->bloc->messages(cardConversation);
            return int(std::count_if(list.begin(), list.end(),
                                     [](const MessageEntity& m) { return m.id.startsWith("call_invite_"); }));
        };
        if (!cardConversation.isEmpty())
            QTRY_COMPARE(liveCards(), 1);
        IncomingCallSheet* sheet = f->link->openSheets().front();
        const QString name = payload.value("fromUserName").toString();
        QCOMPARE(sheet->findChild<QLabel*>("incomingCallCaller")->text(), name.isEmpty() ? "User" : name);
        // The name comes from the caller, so the label must show it as plain text; rich text would
        // let markup in a name change the sheet.
        QCOMPARE(sheet->findChild<QLabel*>("incomingCallCaller")->textFormat(), Qt::PlainText);

        // Neither a click beside the card nor Escape dismisses it.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(sheet, Qt::Key_Escape);
        // Still one sheet: the call can be left only through its two buttons.
        QCOMPARE(f->link->openSheets().size(), size_t(1));

        // The button ends the sheet through closed and then accepted or declined, so the checks
        // below cover both handlers of the link.
        QTest::mouseClick(accept ? sheet->acceptButton() : sheet->declineButton(), Qt::LeftButton);
        QTRY_VERIFY(f->link->openSheets().empty());
        QVERIFY(!f->link->openCallRoom());
        // Either answer ends the invite: nothing pending, and the chat's card has no live Accept.
        QTRY_VERIFY(!f->rig->invites->state().pendingInvite);
        QTRY_COMPARE(liveCards(), 0);
        // The whole list is compared, so a location pushed twice fails just like a wrong one.
        QCOMPARE(f->pushed, location.isEmpty() ? QStringList{} : QStringList{location});
        if (!ended.isEmpty()) {
            QTRY_COMPARE(socketEvents(fx_.server, "call_ended").size(), 1);
            // A queued action: it carries its own id for the server's answer.
            QJsonObject sent = socketEvents(fx_.server, "call_ended").first();
            // take() also removes the generated id, which leaves an object that can be compared
            // exactly with the expected two fields.
            QVERIFY(!sent.take("clientActionId").toString().isEmpty());
            QCOMPARE(sent, ended);
        }
        // Gives a stray call_ended time to arrive before the rows that expect none check for it.
        QTest::qWait(50);
        if (ended.isEmpty())
            QVERIFY(socketEvents(fx_.server, "call_ended").isEmpty());
    }

    // The user's own name for the caller heads the sheet and the call, as it heads their chat.
    void theCallerGoesByTheAlias()
    {
        const QString other = fx_.otherUser("Vera");
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"type", "DIRECT"}, {"participantIds", QJsonArray{fx_.me.userId, other}}}}}};
        // The seed answer lists the ids of the conversations it made; the invite below needs this
        // one to refer to the same direct chat.
        const QString c =
            fx_.server.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        auto f = frame();
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        PeerProfileApi api(*f->rig->dio);
        // Blocks until the alias is stored on the server, so the reload that follows brings it
        // back.
        QCoro::waitFor(api.saveAlias(other, QStringLiteral("Mom")));
        f->rig->bloc->add(LoadConversations{});
        // The link looks the name up at the moment the invite arrives. If the invite came before
        // the alias was loaded, the sheet would be headed "Vera".
        QTRY_VERIFY(std::any_of(f->rig->bloc->conversations().begin(), f->rig->bloc->conversations().end(),
                                [](const ConversationEntity& e) { return e.otherUserName == QStringLiteral("Mom"); }));
        invite(QJsonObject{{"roomName", "r1"}, {"conversationId", c}, {"fromUserId", other}, {"fromUserName", "Vera"}});
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        IncomingCallSheet* sheet = f->link->openSheets().front();
        QCOMPARE(sheet->findChild<QLabel*>("incomingCallCaller")->text(), QStringLiteral("Mom"));
        QTest::mouseClick(sheet->acceptButton(), Qt::LeftButton);
        QTRY_COMPARE(f->pushed.size(), qsizetype(1));
        // Parsed as a query, not compared as text, so only the callee matters here and not the
        // rest of the location.
        QCOMPARE(QUrlQuery(QUrl(f->pushed.first()).query()).queryItemValue("callee"), QStringLiteral("Mom"));
    }

    // Two invites for room r1 must give one sheet, and only the end of r1 may take it down.
    void oneSheetPerRoomAndTheCallerHangingUpClosesIt()
    {
        auto f = frame();
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        const QJsonObject payload{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User"}};
        invite(payload);
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        invite(QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User 2"}});
        // Waits until the second payload is in the state. Without this the count below could be
        // read before the repeat had arrived and would prove nothing.
        QTRY_COMPARE(f->rig->invites->state().pendingInvite->value("fromUserName").toString(),
                     QStringLiteral("Test User 2"));
        QCOMPARE(f->link->openSheets().size(), size_t(1));

        // Another room's end leaves it; this room's end closes it and opens nothing.
        fx_.server.emitEvent("call_ended", QJsonObject{{"roomName", "r9"}}, fx_.me.userId);
        QTest::qWait(100);
        QCOMPARE(f->link->openSheets().size(), size_t(1));
        fx_.server.emitEvent("call_ended", QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}}, fx_.me.userId);
        // The end of r1 clears the pending invite; onState sees an open room without an invite and
        // dismisses the sheet, with no answer from the user.
        QTRY_VERIFY(f->link->openSheets().empty());
        QVERIFY(f->pushed.isEmpty());
        QVERIFY(!f->link->openCallRoom());
    }

    void aFailedActionShowsItsBarAndLeavesTheTrueState_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");  // 0: the server does not answer in time
        const char* actions[] = {"mute",        "unmute",      "add members", "remove member",  "change role",
                                 "update info", "leave group", "delete chat", "accept request", "decline request"};
        // Ten actions by four outcomes give 40 rows, named like "mute 403" or "mute time-out".
        for (const char* action : actions)
            for (int status : {403, 404, 500, 0})
                QTest::addRow("%s %s", action, status ? qPrintable(QString::number(status)) : "time-out")
                    << QString::fromLatin1(action) << status;
    }

    // Sets up a group and a contact request, makes the server fail one action on them, and checks
    // two things: the bar carries the localized text for that failure, and the client's state
    // still matches the server's.
    void aFailedActionShowsItsBarAndLeavesTheTrueState()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        // Short enough that the time-out rows end quickly: the server's delay of 3000 ms is far
        // beyond 400 ms.
        fx_.http.receiveTimeout = std::chrono::milliseconds(400);
        // Kept hidden until the locale scope is in place; show() below then starts the connection.
        auto f = frame(true, false);
        auto* scope = new LocalizationScope(f->shell.get());
        // A locale other than English shows that the bar's text is looked up through the shell's
        // localizations.
        scope->setLocale(QStringLiteral("ru"));
        f->shell->show();
        const AppLocalizations* t = AppLocalizations::of(f->shell.get());
        QVERIFY(t);
        MessengerRig& r = *f->rig;
        QTRY_VERIFY(r.source.isSocketConnected());

        const QString other = fx_.otherUser();
        // The signed-in user owns the group, so its role alone gives the server no cause to refuse
        // and the failure comes from the scripted answer or delay.
        const QJsonObject seeded{
            {"type", "GROUP"}, {"name", "Team"}, {"members", QJsonObject{{fx_.me.userId, "OWNER"}, {other, "MEMBER"}}}};
        const QString g =
            fx_.server.request("POST", "/__test__/messenger/seed", QJsonObject{{"conversations", QJsonArray{seeded}}})
                .json()
                .value("conversations")[0]
                .toString();
        const QString requestId = fx_.server
                                      .request("POST", "/__test__/contacts/requests",
                                               QJsonObject{{"senderId", other}, {"receiverId", fx_.me.userId}})
                                      .json()
                                      .value("id")
                                      .toString();
        QVERIFY(!requestId.isEmpty());
        // Looks the group up afresh on each call: the pointer leads into the bloc's own list and
        // must not be kept across a change of it.
        const auto group = [&]() -> const ConversationEntity* {
            for (const ConversationEntity& c : r.bloc->conversations())
                if (c.id == g)
                    return &c;
            return nullptr;
        };
        r.bloc->add(LoadConversations{});
        QTRY_VERIFY(group());
        r.groups->add(LoadGroupMembers{g});
        // Returns a copy, so a result kept by the caller does not change when the bloc's state
        // does. A group that isn't loaded gives an empty list.
        const auto membersOf = [&] {
            const auto& all = r.groups->state().groupMembers;
            const auto it = all.find(g);
            return it == all.end() ? std::vector<GroupMemberEntity>{} : it->second;
        };
        QTRY_COMPARE(membersOf().size(), size_t(2));
        r.requests->add(LoadContactRequests{});
        QTRY_COMPARE(r.requests->state().pendingContactRequests, 1);
        // Unmuting needs a muted chat to start from. This is done before the failure is scripted,
        // so the mute itself goes through.
        if (action == "unmute") {
            r.bloc->add(MuteConversation{g, 60});
            QTRY_VERIFY(group()->isMuted);
        }
        // Snapshot of the members before the action, compared at the end to show that no role or
        // membership changed.
        const std::vector<GroupMemberEntity> members = membersOf();
        const QString c = "/messenger/conversations/" + g;
        const QString request = "/messenger/contacts/requests/" + requestId;

        // Pairs the request an action is expected to make with the code that starts it; path and
        // method must match the real request or the scripted failure won't hit it.
        struct Call {
            QString path;
            QByteArray method;
            std::function<void()> run;
        };
        // The lambdas capture locals by reference, which holds because the chosen one runs before
        // this function returns. Chat actions go through the messenger bloc, member and group
        // actions through the groups bloc, and the last two through the requests bloc.
        const std::map<QString, Call> calls = {
            {"mute",
             {c + "/mute", "POST",
              [&] {
                  r.bloc->add(MuteConversation{g, 60});
              }}},
            {"unmute", {c + "/unmute", "POST", [&] { r.bloc->add(UnmuteConversation{g}); }}},
            {"add members",
             {c + "/members", "POST",
              [&] {
                  r.groups->add(AddGroupMembers{g, {fx_.otherUser("third")}});
              }}},
            {"remove member",
             {c + "/members/" + other, "DELETE",
              [&] {
                  r.groups->add(RemoveGroupMember{g, other});
              }}},
            {"change role",
             {c + "/members/" + other + "/role", "PATCH",
              [&] {
                  r.groups->add(ChangeGroupRole{g, other, "ADMIN"});
              }}},
            {"update info",
             {c, "PATCH",
              [&] {
                  r.groups->add(UpdateGroupInfo{g, QStringLiteral("Renamed"), {}, {}});
              }}},
            {"leave group", {c + "/leave", "POST", [&] { r.groups->add(LeaveGroup{g}); }}},
            {"delete chat", {c, "DELETE", [&] { r.groups->add(DeleteGroup{g}); }}},
            {"accept request",
             {request + "/accept", "PATCH", [&] { r.requests->add(AcceptContactRequest{requestId}); }}},
            {"decline request",
             {request + "/reject", "PATCH", [&] { r.requests->add(RejectContactRequest{requestId}); }}},
        };
        const Call& call = calls.at(action);
        // The answer carries its own message, "refused here". The bar must not show that text but
        // the localized one for the status.
        if (status)
            fx_.server.scriptAnswer(call.path, status, QJsonObject{{"message", "refused here"}}, 1, call.method);
        else
            fx_.server.delay(call.path, 3000, 1, call.method);
        call.run();

        // Statuses 403 and 404 have their own texts, 500 gets the general one, and status 0 stands
        // for the time-out.
        const QString expected = status == 403 ? t->errorForbidden()
            : status == 404                    ? t->errorNotFound()
            : status == 500                    ? t->errorGeneral()
                                               : t->errorTimeout();
        QTRY_VERIFY(TransientBar::current(f->shell.get()));
        QCOMPARE(TransientBar::current(f->shell.get())->text(), expected);

        // What the screens show is what the server has: nothing changed there.
        QTest::qWait(200);
        QVERIFY(group());
        // The chat was muted beforehand only in the unmute rows, and a failed unmute must leave it
        // so. In the other rows, the mute rows included, it stays unmuted.
        QCOMPARE(group()->isMuted, action == "unmute");
        QCOMPARE(group()->name, std::optional<QString>(QStringLiteral("Team")));
        // Polled because the member list may be loading again after a failure; it has to settle
        // back to the snapshot.
        QTRY_VERIFY(membersOf() == members);
        QCOMPARE(r.requests->state().pendingContactRequests, 1);
        QCOMPARE(r.requests->state().contactRequests.size(), 1);
        QCOMPARE(r.requests->state().contactRequests.front().value("id").toString(), requestId);
        // The HTTP settings belong to the shared fixture, so the 400 ms limit is put back to the
        // defaults for the tests that follow.
        fx_.http = {};
    }

    // The server's own refusal, not a scripted one: a member deleting a group it does not own.
    void deletingAGroupOneDoesNotOwnShowsTheBar()
    {
        auto f = frame();
        MessengerRig& r = *f->rig;
        QTRY_VERIFY(r.source.isSocketConnected());
        // The roles are the reverse of the test above: another user is the owner and the signed-in
        // user only a member.
        const QJsonObject seeded{{"type", "GROUP"},
                                 {"name", "Theirs"},
                                 {"members", QJsonObject{{fx_.otherUser(), "OWNER"}, {fx_.me.userId, "MEMBER"}}}};
        const QString g =
            fx_.server.request("POST", "/__test__/messenger/seed", QJsonObject{{"conversations", QJsonArray{seeded}}})
                .json()
                .value("conversations")[0]
                .toString();
        r.groups->add(DeleteGroup{g});
        QTRY_VERIFY(TransientBar::current(f->shell.get()));
        // Written out in English instead of looked up, so a wrong entry behind the lookup would
        // show here as well.
        QCOMPARE(TransientBar::current(f->shell.get())->text(),
                 QStringLiteral("You don't have permission to do this."));
        // The group must still be listed after the refused delete. It is polled because this test
        // never asks for the conversations itself.
        QTRY_VERIFY(std::any_of(r.bloc->conversations().begin(), r.bloc->conversations().end(),
                                [&](const ConversationEntity& c) { return c.id == g; }));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light en") << false << "en";
        QTest::newRow("dark ru") << true << "ru";
    }

    // Saves pictures of the sheet for viewing. They aren't compared with earlier ones: the test
    // checks only that saving works and that the card has its place and width.
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        QWidget window;
        window.resize(1000, 680);
        ThemeController::attach(&window, dark ? ThemeMode::Dark : ThemeMode::Light);
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(locale);
        window.setAutoFillBackground(true);
        window.show();
        IncomingCallSheet* sheet = IncomingCallSheet::open(&window, "Test User");
        // Waits until the card's lower edge meets the window's, so at y + height = 680, and the
        // picture shows the sheet in its final place.
        QTRY_COMPARE(sheet->card()->y() + sheet->card()->height(), window.height());
        QTest::qWait(300);
        // The row's values go into the name, for example incoming_call_sheet_dark_ru.png, so the
        // two rows don't overwrite each other.
        const QString path = QStringLiteral("/tmp/incoming_call_sheet_%1_%2.png").arg(dark ? "dark" : "light", locale);
        QVERIFY(window.grab().save(path));
        // In a window 1000 wide the card must stop at its maximum width and not stretch across.
        QCOMPARE(sheet->card()->width(), IncomingCallSheet::kMaxWidth);
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(ShellMessengerLinkTest)
#include "shell_messenger_link_test.moc"
