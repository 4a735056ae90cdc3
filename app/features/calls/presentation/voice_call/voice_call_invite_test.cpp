/*
 * Drives a real call controller through its invitation, room link, minimizing and AI twin actions,
 * with a test server behind it and a scripted UI in front. For the tests that need a call,
 * openCall creates a room, replaces some of the rig's services with callbacks that write to lists,
 * and waits until the call is set up. A test then acts on the controller and compares those lists,
 * the UI's records and the server's journal with what it expects. The server is shared by all
 * tests, while the rig, the UI and the lists are renewed before each data row. The user search
 * sheet is tested by itself, without a call.
 */
#include "app/core/router/location.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/async.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/call_sheets.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_test_rig.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QLineEdit>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the screen: it records what the controller asks for in lists and answers from
// fields a test sets beforehand.
class InviteScriptUi final : public VoiceCallUi {
public:
    // Expected texts are read from this same table, so the tests hold in whatever language is
    // loaded and do not depend on the wording.
    std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(u"en");
    QStringList snacks;
    QStringList navigation;
    QStringList clipboard;
    // The answer to canPop: true lets minimizing pop, false sends it to the fallback route.
    bool below = true;
    std::optional<UserSearchEntity> chosenUser;
    QList<QString> offers;
    // Holds back the answer to the latest offer until the test completes it. It is empty before
    // the first offer, so a test waits for the name in offers before it touches this.
    std::optional<Completer<bool>> offer;

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return below; }
    void pop() override { navigation << QStringLiteral("pop"); }
    void go(const QString& location) override { navigation << QStringLiteral("go ") + location; }
    void replaceAfterFrame(const QString&) override {}
    const AppLocalizations& texts() const override { return *table; }
    void showSnack(const QString& text, CallSnackKind, int) override { snacks << text; }
    QCoro::Task<std::optional<UserSearchEntity>>
    showUserSearch(std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)>) override
    {
        co_return chosenUser;
    }
    QCoro::Task<bool> showAiTwinOffer(QString name) override
    {
        // Nothing suspends between recording the name and creating the completer, so a test that
        // sees the name can complete the offer.
        offers << name;
        // Each offer gets a fresh completer; the second one would otherwise meet the answer
        // already given to the first.
        offer.emplace();
        auto waiting = offer->wait();
        co_return co_await waiting;
    }
    void copyText(const QString& text) override { clipboard << text; }
};

}  // namespace

// Adding people to a call, its link, leaving it running, and the AI twin's offer.
class VoiceCallInviteTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<VoiceCallRig> rig_;
    // The controller keeps using this object, so it has to outlive call_; init replaces it only
    // after cleanup has destroyed the controller.
    std::unique_ptr<InviteScriptUi> ui_;
    std::unique_ptr<VoiceCallController> call_;
    QString room_;
    // One tuple per inviteToCall: conversation, room, id of the invited user.
    QList<std::tuple<QString, QString, std::optional<QString>>> invites_;
    // One entry per answered offer, "accepted" or "declined" followed by the room, in the order
    // given.
    QStringList twinAnswers_;

    // Opens a call in a new room and returns once setup has ended, waiting up to 10 seconds. The
    // extra text is appended to the route's query, so it has to start with an ampersand, as in
    // "&callee=Bob".
    void openCall(const QString& extra = {})
    {
        room_ = rig_->makeRoom();
        VoiceCallController::Services services = rig_->services();
        services.profileFullName = [] { return std::optional<QString>(); };
        services.inviteToCall = [this](QString c, QString r, std::optional<QString> invitee) {
            invites_.append({c, r, invitee});
        };
        // The scripted UI never calls this, but it has to be set: addParticipant gives up when
        // there is no search function.
        services.searchUsers = [](QString) -> QCoro::Task<std::vector<UserSearchEntity>> { co_return {}; };
        services.acceptAiTwinOffer = [this](QString room) { twinAnswers_ << "accepted " + room; };
        services.declineAiTwinOffer = [this](QString room) { twinAnswers_ << "declined " + room; };
        // The trailing slash makes the copied link depend on roomLink trimming it.
        services.publicWebBaseUrl = QStringLiteral("https://zorva.example/");
        call_ = std::make_unique<VoiceCallController>(
            CallRouteParams::fromLocation(Location(QStringLiteral("/dashboard/voice?room=") + room_ + extra)),
            std::move(services), *ui_);
        call_->open();
        QTRY_VERIFY_WITH_TIMEOUT(!call_->state().settingUp, 10000);
    }

    // Builds the event from JSON. The callee key is left out when no name is given, which lets a
    // test reach the controller's name fallbacks.
    static AiTwinEvent twin(const QString& room, const QString& callee = {})
    {
        QJsonObject payload{{"roomName", room}};
        if (!callee.isEmpty())
            payload.insert("calleeName", callee);
        return AiTwinEvent::fromJson(payload);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        rig_ = std::make_unique<VoiceCallRig>(server_);
        ui_ = std::make_unique<InviteScriptUi>();
        invites_.clear();
        twinAnswers_.clear();
    }

    void cleanup()
    {
        // The controller goes before the rig, because it was built on the rig's services.
        call_.reset();
        rig_.reset();
    }

    // The chosen user is joined to the room first, then invited by id; nothing without a choice.
    void addingAParticipant_data()
    {
        QTest::addColumn<bool>("chooses");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with username") << true << "eve"
                                       << "@eve";
        // The empty username is turned into no username below, so the confirmation has to name the
        // user by email.
        QTest::newRow("without username") << true << ""
                                          << "eve@example.com";
        QTest::newRow("dismissed") << false << ""
                                   << "";
    }
    void addingAParticipant()
    {
        QFETCH(bool, chooses);
        QFETCH(QString, username);
        QFETCH(QString, shown);
        // This id has to come back as the first element of the recorded invitation.
        openCall("&convId=conv-1");
        if (chooses)
            ui_->chosenUser = UserSearchEntity{"u-eve",
                                               username.isEmpty() ? std::nullopt : std::optional(username),
                                               "Eve",
                                               std::nullopt,
                                               "eve@example.com",
                                               std::nullopt};
        // Forgets the requests made while the call was opened, so the count below covers only what
        // addParticipant sends.
        server_.clearJournal();
        QVERIFY(rig_->finish(call_->addParticipant(), false));
        // Choosing a user makes exactly one join request; a dismissed sheet makes none.
        QCOMPARE(server_.journal("/voice/rooms/" + room_ + "/join").size(), chooses ? 1 : 0);
        if (!chooses) {
            QVERIFY(invites_.isEmpty() && ui_->snacks.isEmpty());
            return;
        }
        QCOMPARE(invites_,
                 (QList<std::tuple<QString, QString, std::optional<QString>>>{
                     {"conv-1", room_, std::optional<QString>("u-eve")}}));
        QCOMPARE(ui_->snacks, QStringList{ui_->texts().voiceInvitationSent(shown)});
    }

    // A failed join invites nobody and says why in words: never the server's sentence or a class name.
    void joinFailureSendsNoInvitation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");  // "invite": the invitation failed; "gone": the call is gone
        // Statuses 500, 400 and 403 share the wording of a failed invitation; only 404 tells that
        // the call is gone.
        QTest::newRow("server fault") << 500 << "en"
                                      << "invite";
        QTest::newRow("refused in its own words") << 400 << "en"
                                                  << "invite";
        QTest::newRow("forbidden") << 403 << "en"
                                   << "invite";
        QTest::newRow("call gone") << 404 << "en"
                                   << "gone";
        // The rows in other languages show that the message comes from the loaded table and not
        // from the server's English sentence.
        QTest::newRow("call gone, Arabic") << 404 << "ar"
                                           << "gone";
        QTest::newRow("refused, Russian") << 400 << "ru"
                                          << "invite";
    }
    void joinFailureSendsNoInvitation()
    {
        QFETCH(int, status);
        QFETCH(QString, language);
        QFETCH(QString, said);
        // Swapped before the controller exists, because the assignment destroys the previous table
        // and its texts.
        ui_->table = lookupAppLocalizations(language);
        openCall();
        ui_->chosenUser = UserSearchEntity{"u-eve", QString("eve"), {}, {}, "eve@example.com", {}};
        // Scripted after openCall, since the room's name is known only then and the opening itself
        // must not meet the failure.
        server_.scriptAnswer("/voice/rooms/" + room_ + "/join", status,
                             QJsonObject{{"message", "room is on fire"}, {"error", "bad_room"}});
        QVERIFY(rig_->finish(call_->addParticipant()));
        QVERIFY(invites_.isEmpty());
        const QString expected =
            said == "gone" ? ui_->texts().voiceCallNotFound() : ui_->texts().voiceInviteFailed("@eve");
        QCOMPARE(ui_->snacks, QStringList{expected});
    }

    // The code is one escaped path segment of the public web base URL.
    void roomLink_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "abc123"
                               << "https://zorva.example/room/abc123";
        // Slash, question mark and hash become %2F, %3F and %23. The dots stay, but without real
        // slashes around them they cannot climb a path.
        QTest::newRow("escaped") << "a/../?x#y"
                                 << "https://zorva.example/room/a%2F..%2F%3Fx%23y";
    }
    void roomLink()
    {
        QFETCH(QString, code);
        QTEST(VoiceCallController::roomLink("https://zorva.example/", code), "link");
    }

    void copyingTheLinkOfTheRoom()
    {
        // The route names just a room and no public code, so the link is built on the room name.
        openCall();
        call_->copyRoomLink();
        QCOMPARE(ui_->clipboard, QStringList{"https://zorva.example/room/" + room_});
        QCOMPARE(ui_->snacks, QStringList{ui_->texts().voiceLinkCopied()});
    }

    void minimizingLeavesOnceAndKeepsTheCall_data()
    {
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<QString>("navigation");
        QTest::newRow("back") << true << "pop";
        QTest::newRow("to the assistant") << false << "go /dashboard/assistant";
    }
    void minimizingLeavesOnceAndKeepsTheCall()
    {
        QFETCH(bool, canPop);
        openCall();
        ui_->below = canPop;
        call_->minimizeCall();
        // The second call has to stop at isLeaving, which leaves a single navigation entry.
        call_->minimizeCall();
        QCOMPARE(ui_->navigation.size(), 1);
        QTEST(ui_->navigation[0], "navigation");
        QVERIFY(call_->state().isLeaving);
        // Leaving the screen ends nothing: the line is still held and the participant is still in
        // the room.
        QCOMPARE(rig_->calls->lineCount(), 1);
        QCOMPARE(rig_->hub->participants(room_).size(), 1);
    }

    // Offer rows: other rooms, the name's fallbacks, keep waiting then accept, after the twin joined.
    void aiTwinOffer()
    {
        openCall("&callee=Bob");
        call_->onAiTwinOffer(twin("other-room", "Zed"));
        // An absence cannot be waited for, so a short pause gives a wrongly started sheet the time
        // to appear.
        QTest::qWait(10);
        QVERIFY(ui_->offers.isEmpty());

        // The event has no name, so the callee from the route is shown.
        call_->onAiTwinOffer(twin(room_));
        QTRY_COMPARE(ui_->offers, QStringList{"Bob"});
        // If this offer were not dropped, "Again" would stand between "Bob" and "Bobby" in the
        // list checked below.
        call_->onAiTwinOffer(twin(room_, "Again"));  // a sheet is open
        ui_->offer->complete(false);
        QTRY_COMPARE(twinAnswers_, QStringList{"declined " + room_});

        // The decline cleared the guard, so a new offer opens a sheet, and this time the event's
        // own name wins over the route's.
        call_->onAiTwinOffer(twin(room_, "Bobby"));
        QTRY_COMPARE(ui_->offers, (QStringList{"Bob", "Bobby"}));
        ui_->offer->complete(true);
        QTRY_COMPARE(twinAnswers_, (QStringList{"declined " + room_, "accepted " + room_}));
        // After an acceptance no further offer may open, so the count stays at two.
        call_->onAiTwinOffer(twin(room_, "Third"));
        QTest::qWait(10);
        QCOMPARE(ui_->offers.size(), 2);

        call_->onAiTwinJoined(twin(room_));
        QVERIFY(call_->state().aiTwinActive && !call_->state().ringing);
        QVERIFY(rig_->calls->isAiTwinActive(room_));
        // Hang-ups nobody asked for are held back while the twin talks.
        QVERIFY(rig_->finish(call_->hangUp(false)));
        // No navigation means that the screen stayed open although hangUp ran to its end.
        QVERIFY(ui_->navigation.isEmpty());
        call_->onAiTwinLeft(twin(room_));
        QVERIFY(!call_->state().aiTwinActive && !rig_->calls->isAiTwinActive(room_));
    }

    void offerWithoutAnyNameUsesTheFallback()
    {
        openCall();
        // Neither the event nor the route carries a name, which leaves the generic text.
        call_->onAiTwinOffer(twin(room_));
        QTRY_COMPARE(ui_->offers, QStringList{ui_->texts().voiceAiTwinUser()});
    }

    // The search sheet: one character (blanks removed) asks nothing, two ask once per change.
    void userSearchAsksFromTwoCharacters()
    {
        // Declared before the view, whose search function holds a reference to it.
        QStringList asked;
        UserSearchView view(
            [&asked](QString q) -> QCoro::Task<std::vector<UserSearchEntity>> {
                asked << q;
                co_return std::vector<UserSearchEntity>{
                    UserSearchEntity{"u1", std::nullopt, std::nullopt, std::nullopt, "x@example.com", std::nullopt}};
            },
            *lookupAppLocalizations(u"en"));
        // Without its blanks this is "a", one character, too short to search for.
        view.searchField()->setText(QStringLiteral(" a "));
        QTest::qWait(20);
        QVERIFY(asked.isEmpty());
        QCOMPARE(view.results().size(), size_t(0));
        // Trimmed to "ab" before it is asked, which is also what the search function receives.
        view.searchField()->setText(QStringLiteral(" ab "));
        QTRY_COMPARE(asked, QStringList{"ab"});
        QTRY_COMPARE(view.results().size(), size_t(1));
        // With neither username nor name the email becomes the title, and nothing is left for the
        // subtitle.
        QCOMPARE(UserSearchView::titleOf(view.results()[0]), QString("x@example.com"));
        QCOMPARE(UserSearchView::subtitleOf(view.results()[0]), QString());
        // Going back below two characters clears the old results without another query, so the
        // count of questions stays at one.
        view.searchField()->setText(QStringLiteral("a"));
        QTRY_COMPARE(view.results().size(), size_t(0));
        QCOMPARE(asked.size(), 1);
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc file has to be
// included after it.
QTEST_MAIN(VoiceCallInviteTest)
#include "voice_call_invite_test.moc"
