/*
 * Runs a room client through joining, subscribing, publishing, data, speakers and loss, with the
 * server and the other participants played by an in-process hub. A test makes a backend, creates a
 * room name, connects clients, attaches an EventLog, acts, then waits for the state or event it
 * expects. Time is the fake clock's and moves while a test waits or pauses, so nothing sleeps for
 * real. The last two tests build the fake directly, because they need controls of the hub that
 * Backend does not offer.
 */
#include "app/core/media_room/room_client.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

#include <functional>
#include <memory>

using namespace zorva;
using namespace std::chrono_literals;
using zorva::testing::Outcome;

namespace {

// The media server of the tests below: the in-process fake the call screens' tests use. Its rooms
// must keep the promises of `Room` that the real client keeps (livekit/livekit_room_test.cpp
// checks those against the dev server's room server). Clients "a" and "b" are this device and
// another app; puppets are driven by the test.
class Backend {
public:
    // Virtual because the fixture owns its backend through a pointer to this base.
    virtual ~Backend() = default;
    virtual RoomClient& client() = 0;
    virtual QString url() = 0;
    // A new room that `who` may join, and the token that lets `who` in.
    virtual QString createRoom() = 0;
    // `who` is the short name, such as "a"; the backend turns it into a participant identity
    // itself.
    virtual QString token(const QString& room, const QString& who) = 0;
    // The identity under which `who` appears in a room, for comparing with participants and for
    // addressing data.
    virtual QString identity(const QString& who) = 0;
    // Puppets go by the identity given here, unchanged, unlike clients, whose names pass through
    // identity(). The default for `key` belongs to this declaration: a call through FakeBackend's
    // own type has to pass the key.
    virtual void joinPuppet(const QString& room, const QString& identity, const std::optional<QString>& key = {}) = 0;
    virtual void leavePuppet(const QString& room, const QString& identity) = 0;
    // Returns the new track's id, which subscribing and looking up the publication both need.
    virtual QString publish(const QString& room, const QString& identity, const QString& name) = 0;
    virtual void stall(const QString& room, const QString& identity, const QString& sid) = 0;
    virtual void speak(const QString& room, const QStringList& identities) = 0;
    virtual void puppetData(const QString& room, const QString& identity, const QByteArray& data,
                            const QStringList& destinations = {}) = 0;
    // Takes the full identity, not the short name.
    virtual void drop(const QString& identity) = 0;
    virtual void failNextConnect() = 0;
    // What the server saw of the last connect: protocol, autoSubscribe, relayOnly, e2ee.
    virtual QJsonObject lastConnect() = 0;
    // Who the server handed the last data message to.
    virtual QStringList lastDataDeliveredTo() = 0;
    virtual Clock& clock() = 0;

    // Lets events and time go on until `condition` holds; false means that waiting gave up.
    virtual bool waitUntil(const std::function<bool()>& condition) = 0;
    // Lets `ms` of the backend's time pass.
    virtual void pause(std::chrono::milliseconds ms) = 0;
    // Runs a room operation to its end (or until waiting gives up): done, or what it threw.
    Outcome<bool> run(QCoro::Task<> task)
    {
        // An operation that throws still counts as done, so callers look at `error` as well as
        // `done`.
        Outcome<bool> out;
        zorva::testing::start(finished(std::move(task)), out);
        waitUntil([&] { return out.done; });
        return out;
    }
    // Gives a task without a value the result `true`, so that an Outcome<bool> can hold its end.
    // What the task throws passes through the co_await to whoever awaits this one. It takes the
    // task by value, so the coroutine's frame keeps it alive while it is suspended.
    static QCoro::Task<bool> finished(QCoro::Task<> task)
    {
        co_await std::move(task);
        co_return true;
    }
};

// Backend over FakeMediaHub: nearly every call is passed to the hub, under the names and defaults
// the tests expect. The hub and the fake clock are public, so a test can also drive them directly.
class FakeBackend final : public Backend {
public:
    RoomClient& client() override { return client_; }
    QString url() override { return QStringLiteral("ws://fake/livekit/"); }
    // Only makes a fresh name, "room-1" first; the hub is not told of it here.
    QString createRoom() override { return QStringLiteral("room-%1").arg(++rooms_); }
    QString token(const QString& room, const QString& who) override
    {
        // For "a" this mints a token with the identity "user-a" and "A" as the third argument.
        return FakeMediaHub::mintToken(room, identity(who), who.toUpper());
    }
    QString identity(const QString& who) override { return QStringLiteral("user-") + who; }
    void joinPuppet(const QString& room, const QString& identity, const std::optional<QString>& key) override
    {
        hub.joinPuppet(room, identity, {}, key);
    }
    void leavePuppet(const QString& room, const QString& identity) override { hub.leavePuppet(room, identity); }
    QString publish(const QString& room, const QString& identity, const QString& name) override
    {
        // Whatever the name, the track is an audio track from a microphone.
        return hub.publishTrack(room, identity, name, TrackKind::Audio, TrackSource::Microphone);
    }
    void stall(const QString& room, const QString& identity, const QString& sid) override
    {
        hub.stallBytes(room, identity, sid, true);
    }
    void speak(const QString& room, const QStringList& identities) override { hub.setSpeakers(room, identities); }
    void puppetData(const QString& room, const QString& identity, const QByteArray& data,
                    const QStringList& destinations) override
    {
        hub.sendData(room, identity, data, destinations);
    }
    void drop(const QString& identity) override { hub.dropClient(identity); }
    // The text comes back as the message of the exception that connect() throws, and the
    // refused-join test compares it.
    void failNextConnect() override { hub.failNext(FakeMediaHub::Operation::Connect, QStringLiteral("refused")); }
    QJsonObject lastConnect() override
    {
        // Needs at least one earlier connect, since back() of an empty list is undefined.
        const auto& last = hub.connects().back();
        // For encryption only the presence of a key is reported, not the key itself.
        return QJsonObject{{"protocol", last.connectOptions.protocolVersion},
                           {"autoSubscribe", last.connectOptions.autoSubscribe},
                           {"relayOnly", last.connectOptions.relayOnly},
                           {"e2ee", last.roomOptions.e2ee.has_value()}};
    }
    // Needs at least one data message sent before.
    QStringList lastDataDeliveredTo() override { return hub.data().back().deliveredTo; }
    Clock& clock() override { return fakeClock; }
    // Tries up to 400 steps of 50 ms, so it gives up after 20 s of fake time. Events are handled
    // and the condition checked before the clock moves, so a condition that already holds costs no
    // time.
    bool waitUntil(const std::function<bool()>& condition) override
    {
        for (int step = 0; step < 400; ++step) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            fakeClock.advance(50ms);
        }
        // The last advance may have made the condition true, so it is asked once more.
        return condition();
    }
    void pause(std::chrono::milliseconds ms) override
    {
        // Time passes in whole steps of 50 ms, rounded up: 600 ms takes 12 steps, and 120 ms would
        // take three, which is 150 ms. Events are handled before each step.
        for (auto left = ms; left.count() > 0; left -= 50ms) {
            QCoreApplication::processEvents();
            fakeClock.advance(50ms);
        }
    }

    // The order of these members matters: the hub is built on the clock and the client on the hub,
    // and they are destroyed in reverse.
    FakeClock fakeClock;
    FakeMediaHub hub{fakeClock};
    FakeRoomClient client_{hub};
    int rooms_ = 0;
};

// Every event of a room, in order.
struct EventLog {
    std::vector<RoomEvent> events;
    // Owned here because a listener hears events only as long as it exists.
    std::unique_ptr<RoomListener> listener;
    // How often the room signalled `changed`, which is counted apart from the events.
    int changes = 0;

    // Records from this moment on: attached before connect() it also sees the join, attached
    // afterwards only what follows. Both lambdas hold `this`, so the log must stay where it is
    // while the room can still report.
    void attach(Room& room)
    {
        listener = room.createListener([this](const RoomEvent& event) { events.push_back(event); });
        QObject::connect(&room, &Room::changed, &room, [this] { ++changes; });
    }
    // Copies out the events of exactly type E, in the order they came. The result may be empty, so
    // a test must be sure of a match before it calls front().
    template <typename E> std::vector<E> all() const
    {
        std::vector<E> found;
        for (const auto& event : events)
            if (const auto* e = std::get_if<E>(&event))
                found.push_back(*e);
        return found;
    }
};

}  // namespace

// The test fixture: Qt Test runs the private slots, while the helpers above them are plain methods
// so that they are not taken for tests. One backend serves one test or one data row.
class RoomClientTest : public QObject {
    Q_OBJECT

private:
    // Null until useRowBackend() runs, so a test calls that before anything that uses backend().
    std::unique_ptr<Backend> backend_;

    Backend& backend() { return *backend_; }

    // Makes a room, joins it as `who` and waits for the join to end. A failure is only logged and
    // the room returned all the same; the caller's own checks then fail. Tests that expect a
    // refusal connect by hand instead.
    std::shared_ptr<Room> connected(const QString& room, const QString& who,
                                    const std::optional<QString>& key = std::nullopt, bool relayOnly = false)
    {
        auto made = backend().client().createRoom(RoomOptions::forCall(key));
        const auto out = backend().run(
            made->connect(backend().url(), backend().token(room, who), ConnectOptions::forCall(relayOnly)));
        if (!out.done || out.error)
            qWarning() << "connect did not succeed";
        return made;
    }

    // Starts from an empty hub, a new clock and a new room count, so nothing carries over from an
    // earlier row.
    void useRowBackend() { backend_ = std::make_unique<FakeBackend>(); }

private slots:
    // Qt Test calls this after each test and each data row, when the rooms held in the test's
    // local variables are already gone. The backend thus outlives the rooms made from it.
    void cleanup() { backend_.reset(); }

    // The two settings change together, so two rows cover both values of each.
    void joinsWithTheCallSettingsAndFollowsWhoComesAndGoes_data()
    {
        QTest::addColumn<bool>("relayOnly");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("default policy") << false << std::optional<QString>();
        QTest::newRow("relay only, key") << true << std::optional<QString>("k1");
    }
    void joinsWithTheCallSettingsAndFollowsWhoComesAndGoes()
    {
        useRowBackend();
        QFETCH(bool, relayOnly);
        QFETCH(std::optional<QString>, key);
        const QString room = backend().createRoom();
        // Bob joins and publishes before the client connects, to show that the client finds him in
        // the room's state rather than through events.
        backend().joinPuppet(room, "bob", key);
        const QString bobTrack = backend().publish(room, "bob", "microphone");

        // Built by hand instead of with connected(), so that the log is attached before the join
        // and would catch a wrong event for bob.
        auto a = backend().client().createRoom(RoomOptions::forCall(key));
        EventLog log;
        log.attach(*a);
        const auto out =
            backend().run(a->connect(backend().url(), backend().token(room, "a"), ConnectOptions::forCall(relayOnly)));
        QVERIFY(out.done);
        QVERIFY(!out.error);
        QCOMPARE(a->connectionState(), RoomConnectionState::Connected);
        QCOMPARE(a->name(), room);
        QCOMPARE(a->localParticipant().identity, backend().identity("a"));

        const QJsonObject seen = backend().lastConnect();
        QCOMPARE(seen.value("protocol").toInt(), 12);
        // The fallback `true` makes a missing entry fail the check instead of passing for false.
        QCOMPARE(seen.value("autoSubscribe").toBool(true), false);
        QCOMPARE(seen.value("relayOnly").toBool(), relayOnly);
        QCOMPARE(seen.value("e2ee").toBool(), key.has_value());

        // Who was there already is state, not news.
        QCOMPARE(a->remoteParticipants().size(), std::size_t(1));
        QCOMPARE(a->remoteParticipants()[0].identity, QString("bob"));
        QVERIFY(a->remoteParticipants()[0].publication(bobTrack));
        // The track is known but not subscribed, since call rooms connect with autoSubscribe off.
        QVERIFY(!a->remoteParticipants()[0].publication(bobTrack)->subscribed);
        QVERIFY(log.all<ParticipantConnectedEvent>().empty());

        auto b = connected(room, "b", key);
        // The end of b's connect does not say that a has heard of it yet, hence the wait.
        QVERIFY(backend().waitUntil([&] { return a->remoteParticipants().size() == 2; }));
        // Participants are expected in the order they came: bob first, then b.
        QCOMPARE(a->remoteParticipants()[1].identity, backend().identity("b"));
        // One event for two participants: b's arrival is news, bob's presence was not.
        QCOMPARE(log.all<ParticipantConnectedEvent>().size(), std::size_t(1));

        backend().leavePuppet(room, "bob");
        QVERIFY(backend().waitUntil([&] { return !a->remoteParticipant("bob"); }));
        QCOMPARE(log.all<ParticipantDisconnectedEvent>().front().identity, QString("bob"));
        // At least one change each for the join, b's arrival and bob's departure. It is a lower
        // bound, so further signals do no harm.
        QVERIFY(log.changes >= 3);

        backend().run(b->disconnect());
        QVERIFY(backend().waitUntil([&] { return a->remoteParticipants().empty(); }));
    }

    // Follows one remote track from subscribing, through a growing byte count and a volume change,
    // to a stall.
    void subscribedTracksCountBytesUntilTheyStall()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        backend().joinPuppet(room, "bob");
        const QString sid = backend().publish(room, "bob", "microphone");
        auto a = connected(room, "a");
        EventLog log;
        log.attach(*a);

        QVERIFY(!backend().run(a->setSubscribed("bob", sid, true)).error);
        // Looks the track up anew at each use, so a check reads the present state and keeps no
        // pointer into the participant's list.
        const auto track = [&] { return a->remoteParticipant("bob")->publication(sid); };
        QVERIFY(track()->subscribed && track()->hasTrack);
        QCOMPARE(log.all<TrackSubscribedEvent>().size(), std::size_t(1));
        // Bytes arrive as fake time passes, so the wait itself drives the count up.
        QVERIFY(backend().waitUntil([&] { return track()->bytesReceived >= 4000; }));

        a->setVolume("bob", sid, 0.25);
        QCOMPARE(track()->volume, 0.25);

        backend().stall(room, "bob", sid);
        // Counters already under way may still land; after that the count stands still.
        backend().pause(600ms);
        const auto stalledAt = track()->bytesReceived;
        // 22 steps without a single new byte; a count that still ran would show in that time.
        backend().pause(1100ms);
        QCOMPARE(track()->bytesReceived, stalledAt);

        // A track id nobody published must end in a RoomException, not in silence.
        const auto unknown = backend().run(a->setSubscribed("bob", "TR_none", true));
        QVERIFY(unknown.errorAs<RoomException>());
    }

    // The first switch-on publishes a track; later switches only mute and unmute that same track.
    // Both sides are watched: the device itself and another participant.
    void microphonePublishesOnceThenMutes()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        auto a = connected(room, "a");
        auto b = connected(room, "b");
        EventLog mine, theirs;
        mine.attach(*a);
        theirs.attach(*b);

        QVERIFY(!backend().run(a->setMicrophoneEnabled(true)).error);
        QVERIFY(a->localParticipant().microphoneEnabled);
        // The client's own events are there once its call has ended; the other participant's are
        // waited for below.
        QCOMPARE(mine.all<LocalTrackPublishedEvent>().size(), std::size_t(1));
        const QString sid = mine.all<LocalTrackPublishedEvent>().front().publication.sid;
        QVERIFY(backend().waitUntil([&] { return !theirs.all<TrackPublishedEvent>().empty(); }));
        QCOMPARE(theirs.all<TrackPublishedEvent>().front().publication.kind, TrackKind::Audio);

        QVERIFY(!backend().run(a->setMicrophoneEnabled(false)).error);
        QVERIFY(!a->localParticipant().microphoneEnabled);
        QCOMPARE(mine.all<TrackMutedEvent>().front().identity, a->localParticipant().identity);
        QVERIFY(backend().waitUntil([&] { return !theirs.all<TrackMutedEvent>().empty(); }));
        // The mute must also show in b's state, under the id a's publication was given.
        QVERIFY(b->remoteParticipant(a->localParticipant().identity)->publication(sid)->info.muted);

        QVERIFY(!backend().run(a->setMicrophoneEnabled(true)).error);
        // Still one publication after the second switch-on: the track came back by unmuting.
        QCOMPARE(mine.all<LocalTrackPublishedEvent>().size(), std::size_t(1));
        QCOMPARE(mine.all<TrackUnmutedEvent>().size(), std::size_t(1));
    }

    // Covers both filters on data: the list of destinations, and the key that sender and receiver
    // must share. Carol holds the clients' key, dave another.
    void dataGoesToListedIdentitiesAndOnlyBetweenEqualKeys()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        backend().joinPuppet(room, "carol", QStringLiteral("k1"));
        backend().joinPuppet(room, "dave", QStringLiteral("other"));
        auto a = connected(room, "a", QStringLiteral("k1"));
        auto b = connected(room, "b", QStringLiteral("k1"));
        EventLog mine, theirs;
        mine.attach(*a);
        theirs.attach(*b);

        // Without destinations the message is meant for everyone else. Of the three others b and
        // carol get it, and dave does not because his key differs.
        QVERIFY(!backend().run(a->publishData("hello all")).error);
        QVERIFY(backend().waitUntil([&] { return !theirs.all<DataReceivedEvent>().empty(); }));
        QCOMPARE(theirs.all<DataReceivedEvent>().front().data, QByteArray("hello all"));
        QCOMPARE(theirs.all<DataReceivedEvent>().front().identity, a->localParticipant().identity);
        QStringList delivered = backend().lastDataDeliveredTo();
        // Both lists are sorted because the order of delivery is not part of the check.
        delivered.sort();
        QStringList wanted{backend().identity("b"), "carol"};
        wanted.sort();
        QCOMPARE(delivered, wanted);

        QVERIFY(!backend().run(a->publishData("to carol", {"carol"})).error);
        QCOMPARE(backend().lastDataDeliveredTo(), QStringList({"carol"}));

        // Dave's message goes out before carol's, so by the time hers arrives his has had its
        // chance to show up.
        backend().puppetData(room, "dave", "sealed with another key");
        backend().puppetData(room, "carol", "for a", {backend().identity("a")});
        QVERIFY(backend().waitUntil([&] { return !mine.all<DataReceivedEvent>().empty(); }));
        // Leaves time for a late second message before the count is taken.
        backend().pause(200ms);
        QCOMPARE(mine.all<DataReceivedEvent>().size(), std::size_t(1));
        QCOMPARE(mine.all<DataReceivedEvent>().front().data, QByteArray("for a"));
        QCOMPARE(mine.all<DataReceivedEvent>().front().identity, QString("carol"));
        // b still has only "hello all": neither carol's two private messages nor dave's reached
        // it.
        QCOMPARE(theirs.all<DataReceivedEvent>().size(), std::size_t(1));
    }

    // A change of speakers must arrive both as an event and as the flag on each participant, with
    // the silent one left unmarked.
    void speakersAreMarkedAndReported()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        backend().joinPuppet(room, "bob");
        backend().joinPuppet(room, "carol");
        auto a = connected(room, "a");
        EventLog log;
        log.attach(*a);

        backend().speak(room, {"carol"});
        QVERIFY(backend().waitUntil([&] { return !log.all<ActiveSpeakersChangedEvent>().empty(); }));
        QCOMPARE(log.all<ActiveSpeakersChangedEvent>().front().identities, QStringList({"carol"}));
        QVERIFY(a->remoteParticipant("carol")->isSpeaking);
        QVERIFY(!a->remoteParticipant("bob")->isSpeaking);
    }

    // Cuts a's connection from the server's side and checks what each side sees, then joins again
    // under the same identity.
    void aDroppedConnectionLosesTheRoomAndANewRoomJoinsAgain()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        backend().joinPuppet(room, "bob");
        auto a = connected(room, "a");
        auto b = connected(room, "b");
        EventLog mine, theirs;
        mine.attach(*a);
        theirs.attach(*b);

        backend().drop(backend().identity("a"));
        QVERIFY(backend().waitUntil([&] { return !mine.all<RoomDisconnectedEvent>().empty(); }));
        QCOMPARE(a->connectionState(), RoomConnectionState::Disconnected);
        // A lost room must not go on showing participants it can no longer follow.
        QVERIFY(a->remoteParticipants().empty());
        QVERIFY(backend().waitUntil([&] { return !theirs.all<ParticipantDisconnectedEvent>().empty(); }));

        // A lost room stays lost: reconnecting takes a new room and a new token.
        auto again = connected(room, "a");
        QCOMPARE(again->connectionState(), RoomConnectionState::Connected);
        // Bob and b are both still there; the loss concerned a alone.
        QCOMPARE(again->remoteParticipants().size(), std::size_t(2));
        // Exactly one: b's log was attached after a's first join, so only the second join is in
        // it.
        QVERIFY(backend().waitUntil([&] { return theirs.all<ParticipantConnectedEvent>().size() == 1; }));
    }

    // Two ways to fail, a refusal by the server and a token it cannot accept, must look alike to
    // the caller: a RoomException and a disconnected room.
    void aRefusedOrForgedJoinFailsAndLeavesTheRoomDisconnected()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        // Set before the connect it is meant for, since it applies to the next one.
        backend().failNextConnect();
        auto refused = backend().client().createRoom(RoomOptions::forCall(std::nullopt));
        const auto first = backend().run(
            refused->connect(backend().url(), backend().token(room, "a"), ConnectOptions::forCall(false)));
        QVERIFY(first.errorAs<RoomException>());
        QCOMPARE(first.errorAs<RoomException>()->message(), QString("refused"));
        QCOMPARE(refused->connectionState(), RoomConnectionState::Disconnected);

        // A new room with the same address, so the bad token is the only thing left to fail on.
        auto forged = backend().client().createRoom(RoomOptions::forCall(std::nullopt));
        const auto second =
            backend().run(forged->connect(backend().url(), "not-a-token", ConnectOptions::forCall(false)));
        QVERIFY(second.errorAs<RoomException>());
        QCOMPARE(forged->connectionState(), RoomConnectionState::Disconnected);
    }

    // The key stays on the device: no log line holds it.
    void theRoomKeyNeverLeavesTheDeviceNorReachesTheLog()
    {
        useRowBackend();
        const QString key = QStringLiteral("k3y-0f-the-r00m");
        // Turns on the debug lines of the app's own categories, so that the search below covers
        // them too.
        QLoggingCategory::setFilterRules(QStringLiteral("zorva.*.debug=true"));
        // Capturing starts before the room is made, so that lines about its creation and its join
        // are included.
        zorva::testing::LogCapture logs;
        const QString room = backend().createRoom();
        auto a = connected(room, "a", key);
        QCOMPARE(a->connectionState(), RoomConnectionState::Connected);
        // Dropping the connection adds what is logged on a loss to the lines searched.
        backend().drop(backend().identity("a"));
        QVERIFY(backend().waitUntil([&] { return a->connectionState() == RoomConnectionState::Disconnected; }));
        // Filter rules hold for the whole process, so they are put back for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!logs.contains(key));
    }

    // The fake's own promises: hangs hold until released, disposed listeners hear nothing more.
    void aHungCallHoldsUntilReleased()
    {
        FakeBackend fake;
        auto a = fake.client().createRoom(RoomOptions::forCall(std::nullopt));
        fake.run(a->connect(fake.url(), fake.token("r", "a"), ConnectOptions::forCall(false)));
        // Set after the join, so that the disconnect below is the call that hangs.
        fake.hub.hangNext(FakeMediaHub::Operation::Disconnect);
        Outcome<bool> leaving;
        // Started by hand instead of with run(), because the same outcome is looked at while the
        // call hangs and again after its release.
        zorva::testing::start(Backend::finished(a->disconnect()), leaving);
        // A condition that is never true uses up all 400 steps, so the call is shown to hang
        // through 20 s of fake time.
        fake.waitUntil([] { return false; });
        QVERIFY(!leaving.done);
        QCOMPARE(fake.hub.hangingCalls(), 1);
        fake.hub.releaseHangs();
        QVERIFY(fake.waitUntil([&] { return leaving.done; }));
        // A released call ends by throwing, not as if the disconnect had succeeded.
        QVERIFY(leaving.errorAs<RoomException>());
    }

    // Covers a listener dropped by another one during a delivery, and one dropped between
    // deliveries.
    void aDisposedListenerHearsNothingMore()
    {
        FakeBackend fake;
        auto a = fake.client().createRoom(RoomOptions::forCall(std::nullopt));
        fake.run(a->connect(fake.url(), fake.token("r", "a"), ConnectOptions::forCall(false)));
        int heard = 0;
        // Declared before the first listener, whose lambda refers to it, and filled only
        // afterwards.
        std::unique_ptr<RoomListener> second;
        auto first = a->createListener([&](const RoomEvent&) {
            ++heard;
            second.reset();  // disposed in the middle of a delivery
        });
        second = a->createListener([&](const RoomEvent&) { ++heard; });
        fake.hub.joinPuppet("r", "bob");
        // Only the first listener counted: it disposed of the second before that one's turn, else
        // this would be 2. Nothing is waited for, so the delivery has to happen within
        // joinPuppet().
        QCOMPARE(heard, 1);
        first.reset();
        fake.hub.leavePuppet("r", "bob");
        // With both listeners gone, bob's departure leaves the count at 1.
        QCOMPARE(heard, 1);
    }
};

// Runs with a QCoreApplication, which the event handling above needs, but without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RoomClientTest)
#include "room_client_test.moc"
