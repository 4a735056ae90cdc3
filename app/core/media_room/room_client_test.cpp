#include "app/core/media_room/loopback_room.h"
#include "app/core/media_room/loopback_room_client.h"
#include "app/core/media_room/room_client.h"
#include "app/core/media_room/unavailable_room_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTest>

#include <functional>
#include <memory>

using namespace zorva;
using namespace std::chrono_literals;
using zorva::testing::DevServer;
using zorva::testing::Outcome;

namespace {

// One media server for the tests below: the in-process fake, or the dev server's hub through the
// loopback client. Both must behave alike; each test runs on both. Clients "a" and "b" are this
// device and another app; puppets are driven by the test.
class Backend {
public:
    virtual ~Backend() = default;
    virtual RoomClient& client() = 0;
    virtual QString url() = 0;
    // A new room that `who` may join, and the token that lets `who` in.
    virtual QString createRoom() = 0;
    virtual QString token(const QString& room, const QString& who) = 0;
    virtual QString identity(const QString& who) = 0;
    virtual void joinPuppet(const QString& room, const QString& identity, const std::optional<QString>& key = {}) = 0;
    virtual void leavePuppet(const QString& room, const QString& identity) = 0;
    virtual QString publish(const QString& room, const QString& identity, const QString& name) = 0;
    virtual void stall(const QString& room, const QString& identity, const QString& sid) = 0;
    virtual void speak(const QString& room, const QStringList& identities) = 0;
    virtual void puppetData(const QString& room, const QString& identity, const QByteArray& data,
                            const QStringList& destinations = {}) = 0;
    virtual void drop(const QString& identity) = 0;
    virtual void failNextConnect() = 0;
    // What the server saw of the last connect: protocol, autoSubscribe, relayOnly, e2ee.
    virtual QJsonObject lastConnect() = 0;
    // Who the server handed the last data message to.
    virtual QStringList lastDataDeliveredTo() = 0;
    virtual Clock& clock() = 0;

    virtual bool waitUntil(const std::function<bool()>& condition) = 0;
    // Lets `ms` of the backend's time pass.
    virtual void pause(std::chrono::milliseconds ms) = 0;
    // Runs a room operation to its end (or until waiting gives up): done, or what it threw.
    Outcome<bool> run(QCoro::Task<> task)
    {
        Outcome<bool> out;
        zorva::testing::start(finished(std::move(task)), out);
        waitUntil([&] { return out.done; });
        return out;
    }
    static QCoro::Task<bool> finished(QCoro::Task<> task)
    {
        co_await std::move(task);
        co_return true;
    }
};

class FakeBackend final : public Backend {
public:
    RoomClient& client() override { return client_; }
    QString url() override { return QStringLiteral("ws://fake/livekit/"); }
    QString createRoom() override { return QStringLiteral("room-%1").arg(++rooms_); }
    QString token(const QString& room, const QString& who) override
    {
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
    void failNextConnect() override { hub.failNext(FakeMediaHub::Operation::Connect, QStringLiteral("refused")); }
    QJsonObject lastConnect() override
    {
        const auto& last = hub.connects().back();
        return QJsonObject{{"protocol", last.connectOptions.protocolVersion},
                           {"autoSubscribe", last.connectOptions.autoSubscribe},
                           {"relayOnly", last.connectOptions.relayOnly},
                           {"e2ee", last.roomOptions.e2ee.has_value()}};
    }
    QStringList lastDataDeliveredTo() override { return hub.data().back().deliveredTo; }
    Clock& clock() override { return fakeClock; }
    bool waitUntil(const std::function<bool()>& condition) override
    {
        for (int step = 0; step < 400; ++step) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            fakeClock.advance(50ms);
        }
        return condition();
    }
    void pause(std::chrono::milliseconds ms) override
    {
        for (auto left = ms; left.count() > 0; left -= 50ms) {
            QCoreApplication::processEvents();
            fakeClock.advance(50ms);
        }
    }

    FakeClock fakeClock;
    FakeMediaHub hub{fakeClock};
    FakeRoomClient client_{hub};
    int rooms_ = 0;
};

class LoopbackBackend final : public Backend {
public:
    explicit LoopbackBackend(DevServer& server) : server_(server)
    {
        server_.resetWhenSocketsClosed();
        a_ = server_.demo();
        b_ = server_.mintTokens({}, QJsonObject{{"firstName", "Bea"}});
    }
    RoomClient& client() override { return client_; }
    QString url() override { return server_.webSocketUrl().toString() + QStringLiteral("/livekit/"); }
    QString createRoom() override
    {
        return server_.request("POST", "/voice/rooms", {}, auth(a_)).json().value("roomName").toString();
    }
    QString token(const QString& room, const QString& who) override
    {
        return server_.request("POST", "/voice/rooms/" + room + "/join", {}, auth(who == "a" ? a_ : b_))
            .json()
            .value("token")
            .toString();
    }
    QString identity(const QString& who) override { return who == "a" ? a_.userId : b_.userId; }
    void joinPuppet(const QString& room, const QString& identity, const std::optional<QString>& key) override
    {
        QJsonObject body{{"room", room}, {"identity", identity}};
        if (key)
            body.insert("key", *key);
        control("/__test__/rooms/puppets", body);
    }
    void leavePuppet(const QString& room, const QString& identity) override
    {
        control("/__test__/rooms/puppets/leave", {{"room", room}, {"identity", identity}});
    }
    QString publish(const QString& room, const QString& identity, const QString& name) override
    {
        return control("/__test__/rooms/puppets/publish",
                       {{"room", room},
                        {"identity", identity},
                        {"name", name},
                        {"kind", "audio"},
                        {"source", "microphone"}})
            .value("sid")
            .toString();
    }
    void stall(const QString& room, const QString& identity, const QString& sid) override
    {
        control("/__test__/rooms/puppets/stall",
                {{"room", room}, {"identity", identity}, {"sid", sid}, {"stalled", true}});
    }
    void speak(const QString& room, const QStringList& identities) override
    {
        control("/__test__/rooms/puppets/speak",
                {{"room", room}, {"identities", QJsonArray::fromStringList(identities)}});
    }
    void puppetData(const QString& room, const QString& identity, const QByteArray& data,
                    const QStringList& destinations) override
    {
        control("/__test__/rooms/puppets/data",
                {{"room", room},
                 {"identity", identity},
                 {"text", QString::fromUtf8(data)},
                 {"destinations", QJsonArray::fromStringList(destinations)}});
    }
    void drop(const QString& identity) override { control("/__test__/rooms/drop", {{"identity", identity}}); }
    void failNextConnect() override
    {
        control("/__test__/rooms/next", {{"step", "connect"}, {"fail", true}, {"reason", "refused"}});
    }
    QJsonObject lastConnect() override
    {
        const QJsonObject last = record().value("connects").toArray().last().toObject();
        return QJsonObject{{"protocol", last.value("protocol")},
                           {"autoSubscribe", last.value("autoSubscribe")},
                           {"relayOnly", last.value("relayOnly")},
                           {"e2ee", last.value("options").toObject().value("e2ee")}};
    }
    QStringList lastDataDeliveredTo() override
    {
        QStringList delivered;
        for (const auto& identity : record().value("data").toArray().last().toObject().value("deliveredTo").toArray())
            delivered << identity.toString();
        return delivered;
    }
    Clock& clock() override { return Clock::system(); }
    bool waitUntil(const std::function<bool()>& condition) override { return QTest::qWaitFor(condition, 8000); }
    void pause(std::chrono::milliseconds ms) override { QTest::qWait(int(ms.count())); }

    QJsonObject record() { return server_.request("GET", "/__test__/rooms/record").json(); }

private:
    static QList<QPair<QByteArray, QByteArray>> auth(const DevServer::Tokens& tokens)
    {
        return {{"Authorization", "Bearer " + tokens.accessToken.toUtf8()}};
    }
    QJsonObject control(const QString& path, const QJsonObject& body)
    {
        const auto reply = server_.request("POST", path, body);
        if (reply.status != 200)
            qWarning() << path << reply.status << reply.body;
        return reply.json();
    }

    DevServer& server_;
    DevServer::Tokens a_;
    DevServer::Tokens b_;
    LoopbackRoomClient client_{Clock::system()};
};

// Every event of a room, in order.
struct EventLog {
    std::vector<RoomEvent> events;
    std::unique_ptr<RoomListener> listener;
    int changes = 0;

    void attach(Room& room)
    {
        listener = room.createListener([this](const RoomEvent& event) { events.push_back(event); });
        QObject::connect(&room, &Room::changed, &room, [this] { ++changes; });
    }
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

class RoomClientTest : public QObject {
    Q_OBJECT

private:
    DevServer server_;
    std::unique_ptr<Backend> backend_;

    Backend& backend() { return *backend_; }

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

    // The backend of the data row: each behaviour below runs against both.
    void useRowBackend()
    {
        QFETCH(QString, backend);
        if (backend == "fake")
            backend_ = std::make_unique<FakeBackend>();
        else
            backend_ = std::make_unique<LoopbackBackend>(server_);
    }

    void backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("fake hub") << "fake";
        QTest::newRow("dev server hub") << "loopback";
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void cleanup() { backend_.reset(); }

    void joinsWithTheCallSettingsAndFollowsWhoComesAndGoes_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("relayOnly");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("fake hub, default policy") << "fake" << false << std::optional<QString>();
        QTest::newRow("fake hub, relay only, key") << "fake" << true << std::optional<QString>("k1");
        QTest::newRow("dev server hub, default policy") << "loopback" << false << std::optional<QString>();
        QTest::newRow("dev server hub, relay only, key") << "loopback" << true << std::optional<QString>("k1");
    }
    void joinsWithTheCallSettingsAndFollowsWhoComesAndGoes()
    {
        useRowBackend();
        QFETCH(bool, relayOnly);
        QFETCH(std::optional<QString>, key);
        const QString room = backend().createRoom();
        backend().joinPuppet(room, "bob", key);
        const QString bobTrack = backend().publish(room, "bob", "microphone");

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
        QCOMPARE(seen.value("autoSubscribe").toBool(true), false);
        QCOMPARE(seen.value("relayOnly").toBool(), relayOnly);
        QCOMPARE(seen.value("e2ee").toBool(), key.has_value());

        // Who was there already is state, not news.
        QCOMPARE(a->remoteParticipants().size(), std::size_t(1));
        QCOMPARE(a->remoteParticipants()[0].identity, QString("bob"));
        QVERIFY(a->remoteParticipants()[0].publication(bobTrack));
        QVERIFY(!a->remoteParticipants()[0].publication(bobTrack)->subscribed);
        QVERIFY(log.all<ParticipantConnectedEvent>().empty());

        auto b = connected(room, "b", key);
        QVERIFY(backend().waitUntil([&] { return a->remoteParticipants().size() == 2; }));
        QCOMPARE(a->remoteParticipants()[1].identity, backend().identity("b"));
        QCOMPARE(log.all<ParticipantConnectedEvent>().size(), std::size_t(1));

        backend().leavePuppet(room, "bob");
        QVERIFY(backend().waitUntil([&] { return !a->remoteParticipant("bob"); }));
        QCOMPARE(log.all<ParticipantDisconnectedEvent>().front().identity, QString("bob"));
        QVERIFY(log.changes >= 3);

        backend().run(b->disconnect());
        QVERIFY(backend().waitUntil([&] { return a->remoteParticipants().empty(); }));
    }

    void subscribedTracksCountBytesUntilTheyStall_data() { backends(); }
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
        const auto track = [&] { return a->remoteParticipant("bob")->publication(sid); };
        QVERIFY(track()->subscribed && track()->hasTrack);
        QCOMPARE(log.all<TrackSubscribedEvent>().size(), std::size_t(1));
        QVERIFY(backend().waitUntil([&] { return track()->bytesReceived >= 4000; }));

        a->setVolume("bob", sid, 0.25);
        QCOMPARE(track()->volume, 0.25);

        backend().stall(room, "bob", sid);
        // Counters already under way may still land; after that the count stands still.
        backend().pause(600ms);
        const auto stalledAt = track()->bytesReceived;
        backend().pause(1100ms);
        QCOMPARE(track()->bytesReceived, stalledAt);

        const auto unknown = backend().run(a->setSubscribed("bob", "TR_none", true));
        QVERIFY(unknown.errorAs<RoomException>());
    }

    void microphonePublishesOnceThenMutes_data() { backends(); }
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
        QCOMPARE(mine.all<LocalTrackPublishedEvent>().size(), std::size_t(1));
        const QString sid = mine.all<LocalTrackPublishedEvent>().front().publication.sid;
        QVERIFY(backend().waitUntil([&] { return !theirs.all<TrackPublishedEvent>().empty(); }));
        QCOMPARE(theirs.all<TrackPublishedEvent>().front().publication.kind, TrackKind::Audio);

        QVERIFY(!backend().run(a->setMicrophoneEnabled(false)).error);
        QVERIFY(!a->localParticipant().microphoneEnabled);
        QCOMPARE(mine.all<TrackMutedEvent>().front().identity, a->localParticipant().identity);
        QVERIFY(backend().waitUntil([&] { return !theirs.all<TrackMutedEvent>().empty(); }));
        QVERIFY(b->remoteParticipant(a->localParticipant().identity)->publication(sid)->info.muted);

        QVERIFY(!backend().run(a->setMicrophoneEnabled(true)).error);
        QCOMPARE(mine.all<LocalTrackPublishedEvent>().size(), std::size_t(1));
        QCOMPARE(mine.all<TrackUnmutedEvent>().size(), std::size_t(1));
    }

    void dataGoesToListedIdentitiesAndOnlyBetweenEqualKeys_data() { backends(); }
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

        QVERIFY(!backend().run(a->publishData("hello all")).error);
        QVERIFY(backend().waitUntil([&] { return !theirs.all<DataReceivedEvent>().empty(); }));
        QCOMPARE(theirs.all<DataReceivedEvent>().front().data, QByteArray("hello all"));
        QCOMPARE(theirs.all<DataReceivedEvent>().front().identity, a->localParticipant().identity);
        QStringList delivered = backend().lastDataDeliveredTo();
        delivered.sort();
        QStringList wanted{backend().identity("b"), "carol"};
        wanted.sort();
        QCOMPARE(delivered, wanted);

        QVERIFY(!backend().run(a->publishData("to carol", {"carol"})).error);
        QCOMPARE(backend().lastDataDeliveredTo(), QStringList({"carol"}));

        backend().puppetData(room, "dave", "sealed with another key");
        backend().puppetData(room, "carol", "for a", {backend().identity("a")});
        QVERIFY(backend().waitUntil([&] { return !mine.all<DataReceivedEvent>().empty(); }));
        backend().pause(200ms);
        QCOMPARE(mine.all<DataReceivedEvent>().size(), std::size_t(1));
        QCOMPARE(mine.all<DataReceivedEvent>().front().data, QByteArray("for a"));
        QCOMPARE(mine.all<DataReceivedEvent>().front().identity, QString("carol"));
        QCOMPARE(theirs.all<DataReceivedEvent>().size(), std::size_t(1));
    }

    void speakersAreMarkedAndReported_data() { backends(); }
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

    void aDroppedConnectionLosesTheRoomAndANewRoomJoinsAgain_data() { backends(); }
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
        QVERIFY(a->remoteParticipants().empty());
        QVERIFY(backend().waitUntil([&] { return !theirs.all<ParticipantDisconnectedEvent>().empty(); }));

        // A lost room stays lost: reconnecting takes a new room and a new token.
        auto again = connected(room, "a");
        QCOMPARE(again->connectionState(), RoomConnectionState::Connected);
        QCOMPARE(again->remoteParticipants().size(), std::size_t(2));
        QVERIFY(backend().waitUntil([&] { return theirs.all<ParticipantConnectedEvent>().size() == 1; }));
    }

    void aRefusedOrForgedJoinFailsAndLeavesTheRoomDisconnected_data() { backends(); }
    void aRefusedOrForgedJoinFailsAndLeavesTheRoomDisconnected()
    {
        useRowBackend();
        const QString room = backend().createRoom();
        backend().failNextConnect();
        auto refused = backend().client().createRoom(RoomOptions::forCall(std::nullopt));
        const auto first = backend().run(
            refused->connect(backend().url(), backend().token(room, "a"), ConnectOptions::forCall(false)));
        QVERIFY(first.errorAs<RoomException>());
        QCOMPARE(first.errorAs<RoomException>()->message(), QString("refused"));
        QCOMPARE(refused->connectionState(), RoomConnectionState::Disconnected);

        auto forged = backend().client().createRoom(RoomOptions::forCall(std::nullopt));
        const auto second =
            backend().run(forged->connect(backend().url(), "not-a-token", ConnectOptions::forCall(false)));
        QVERIFY(second.errorAs<RoomException>());
        QCOMPARE(forged->connectionState(), RoomConnectionState::Disconnected);
    }

    // The key stays on the device: the hub gets its digest, and no log line holds it.
    void theRoomKeyNeverLeavesTheDeviceNorReachesTheLog_data() { backends(); }
    void theRoomKeyNeverLeavesTheDeviceNorReachesTheLog()
    {
        useRowBackend();
        const QString key = QStringLiteral("k3y-0f-the-r00m");
        QLoggingCategory::setFilterRules(QStringLiteral("zorva.*.debug=true"));
        zorva::testing::LogCapture logs;
        const QString room = backend().createRoom();
        auto a = connected(room, "a", key);
        QCOMPARE(a->connectionState(), RoomConnectionState::Connected);
        backend().drop(backend().identity("a"));
        QVERIFY(backend().waitUntil([&] { return a->connectionState() == RoomConnectionState::Disconnected; }));
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!logs.contains(key));
        if (auto* loopback = dynamic_cast<LoopbackBackend*>(backend_.get())) {
            const QJsonObject connect = loopback->record().value("connects").toArray().last().toObject();
            QCOMPARE(connect.value("keyHash").toString(), LoopbackRoom::keyDigest(key));
            QVERIFY(!QJsonDocument(loopback->record()).toJson().contains(key.toUtf8()));
        }
    }

    // The fake's own promises: hangs hold until released, disposed listeners hear nothing more.
    void aHungCallHoldsUntilReleased()
    {
        FakeBackend fake;
        auto a = fake.client().createRoom(RoomOptions::forCall(std::nullopt));
        fake.run(a->connect(fake.url(), fake.token("r", "a"), ConnectOptions::forCall(false)));
        fake.hub.hangNext(FakeMediaHub::Operation::Disconnect);
        Outcome<bool> leaving;
        zorva::testing::start(Backend::finished(a->disconnect()), leaving);
        fake.waitUntil([] { return false; });
        QVERIFY(!leaving.done);
        QCOMPARE(fake.hub.hangingCalls(), 1);
        fake.hub.releaseHangs();
        QVERIFY(fake.waitUntil([&] { return leaving.done; }));
        QVERIFY(leaving.errorAs<RoomException>());
    }

    void aDisposedListenerHearsNothingMore()
    {
        FakeBackend fake;
        auto a = fake.client().createRoom(RoomOptions::forCall(std::nullopt));
        fake.run(a->connect(fake.url(), fake.token("r", "a"), ConnectOptions::forCall(false)));
        int heard = 0;
        std::unique_ptr<RoomListener> second;
        auto first = a->createListener([&](const RoomEvent&) {
            ++heard;
            second.reset();  // disposed in the middle of a delivery
        });
        second = a->createListener([&](const RoomEvent&) { ++heard; });
        fake.hub.joinPuppet("r", "bob");
        QCOMPARE(heard, 1);
        first.reset();
        fake.hub.leavePuppet("r", "bob");
        QCOMPARE(heard, 1);
    }

    void aBuildWithoutMediaSupportFailsToConnectWithThePluginsReason()
    {
        UnavailableRoomClient client(QStringLiteral("no media-room stack in this build"));
        auto room = client.createRoom(RoomOptions::forCall(QStringLiteral("key")));
        const auto out = zorva::testing::run(
            Backend::finished(room->connect("wss://media/livekit/", "t", ConnectOptions::forCall(false))));
        QCOMPARE(out.errorAs<RoomException>()->message(), QString("no media-room stack in this build"));
        QCOMPARE(room->connectionState(), RoomConnectionState::Disconnected);
    }

    void theKeyDigestIsSha256Hex()
    {
        QCOMPARE(LoopbackRoom::keyDigest("abc"),
                 QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(RoomClientTest)
#include "room_client_test.moc"
