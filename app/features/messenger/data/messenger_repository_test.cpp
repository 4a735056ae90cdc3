/*
 * Checks how MessengerRepositoryImpl routes texts over the mesh, using a real adapter, cache and
 * queue and a data source that is never connected. init() rebuilds those three and the repository
 * for each run, while the network objects from initTestCase() stay. build() joins them with
 * callbacks that turn letters into keys, so contact, user key and device follow from each other.
 * Tests steer the mesh through visible_ and failingDevices_ and read its effects from sent_,
 * records_, the queue and signal spies.
 */
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace zorva;

namespace {
// The box store of this test process.
BoxStore& testBoxes()
{
    // Built on first use and destroyed only after main() returns, so it outlives the test object
    // and the caches built on it.
    static BoxStore boxes;
    return boxes;
}
}  // namespace
using namespace zorva::testing;

namespace {

// One letter names a whole key of 32 equal bytes: key('b') is the device of contact peerb under
// the mapping in build().
PeerId key(char c) { return PeerId(QByteArray(32, c)); }

ConversationEntity repositoryConversation(const QString& id, const QStringList& participants)
{
    ConversationEntity c;
    c.id = id;
    c.type = QStringLiteral("DIRECT");
    c.participantIds = participants;
    c.participantCount = int(participants.size());
    return c;
}

}  // namespace

// The repository's mesh side over an unconnected data source, a real cache box and a mesh whose
// reach each test decides.
class MessengerRepositoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Declared in order of dependency: objects are built on references to earlier ones, and C++
    // destroys members in reverse, so repo_ goes before what it refers to.
    FakeClock clock_;
    std::unique_ptr<EndpointService> endpoints_;
    std::unique_ptr<DioClient> dio_;
    std::unique_ptr<RealtimeSession> session_;
    std::unique_ptr<MessengerRemoteDataSource> source_;
    std::unique_ptr<MessengerCacheService> cache_;
    std::unique_ptr<PendingMeshSendQueue> queue_;
    std::unique_ptr<MeshMessengerAdapter> adapter_;
    std::unique_ptr<MessengerRepositoryImpl> repo_;

    QSet<QString> visible_;
    QStringList sentTo_;  // device hex of each envelope sent
    QList<Envelope> sent_;
    // Device keys in hex whose sends throw. The throw comes before the envelope is noted, so a
    // failed attempt does not count in sent_.
    QSet<QString> failingDevices_;
    QList<OrderedJson> records_;

    void build()
    {
        MeshMessengerAdapter::Wiring wiring;
        // The exception is thrown inside a coroutine, so it surfaces where the task is awaited and
        // not at the call.
        wiring.sendEnvelope = [this](Envelope envelope, PeerId device) -> QCoro::Task<> {
            if (failingDevices_.contains(device.toHex()))
                throw std::runtime_error("handshake did not complete");
            sent_ << envelope;
            sentTo_ << device.toHex();
            co_return;
        };
        // Device key 'd'+n belongs to user key 'u'+n which is the contact "peer<n>".
        wiring.userPkForDevice = [](const PeerId& device) -> std::optional<PeerId> {
            // Bytes from 'a' on are known devices, 'b' giving the user key of 'B' bytes. A lower
            // byte such as '0' is a device without a known user.
            if (device.bytes().at(0) < 'a')
                return std::nullopt;
            return PeerId(QByteArray(32, char(device.bytes().at(0) - 'a' + 'A')));
        };
        wiring.contactUserIdForUserPk = [](const PeerId& userPk) -> std::optional<QString> {
            return QStringLiteral("peer") + QChar(userPk.bytes().at(0)).toLower();
        };
        wiring.currentUserId = [] { return std::optional<QString>(QStringLiteral("me1")); };
        wiring.persistMeshRecord = [this](const OrderedJson& r) { records_ << r; };
        wiring.participantsOf = [this](const QString& id) {
            // An uncached conversation has no participants, so no sender can pass as one of them.
            const auto c = cache_->getConversationById(id);
            return c ? c->participantIds : QStringList{};
        };
        adapter_ = std::make_unique<MeshMessengerAdapter>(std::move(wiring));
        adapter_->start();
        MessengerRepositoryImpl::MeshKeys keys;
        // The way back goes by the fifth character: peerb gives 'B', and so does peerb20. The own
        // id me1 has no peer prefix and thus no key.
        keys.userPkForContactUserId = [](const QString& userId) -> std::optional<PeerId> {
            if (!userId.startsWith("peer"))
                return std::nullopt;
            return PeerId(QByteArray(32, userId.at(4).toUpper().toLatin1()));
        };
        keys.devicesFor = [](const PeerId& userPk) {
            return std::vector<PeerId>{PeerId(QByteArray(32, char(userPk.bytes().at(0) - 'A' + 'a')))};
        };
        repo_ = std::make_unique<MessengerRepositoryImpl>(
            *source_, *adapter_, *cache_, keys, [this](const QString& id) { return visible_.contains(id); },
            [] { return std::optional<QString>(QStringLiteral("me1")); }, *queue_, clock_);
    }

private slots:
    void initTestCase()
    {
        endpoints_ = std::make_unique<EndpointService>(
            EndpointService::Settings{"http://127.0.0.1:9", {}, {"http://127.0.0.1:9"}}, EndpointCacheOpener{}, clock_);
        dio_ = DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints_),
                                                                   std::make_shared<MemoryTokenStore>()),
                                 std::make_shared<FixedDeviceId>("device-1"), *endpoints_, Clock::system());
        session_ = std::make_unique<RealtimeSession>(*endpoints_, nullptr, clock_);
        source_ = std::make_unique<MessengerRemoteDataSource>(*dio_, *session_, clock_);
    }

    void init()
    {
        // Boxes are closed before their directory is deleted and recreated; the cache's init()
        // then opens empty ones there.
        testBoxes().closeAll();
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        testBoxes().setDirectory(dir_.path());
        MessengerCacheService::init(testBoxes());
        cache_ = std::make_unique<MessengerCacheService>(testBoxes(), clock_);
        queue_ = std::make_unique<PendingMeshSendQueue>();
        visible_.clear();
        sent_.clear();
        sentTo_.clear();
        failingDevices_.clear();
        records_.clear();
        build();
    }

    void fanoutRoutesEachText_data()
    {
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("withTempId");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("outbound");
        const QStringList pair{"me1", "peerb"};
        QTest::newRow("nobody reachable: queued") << pair << QStringList{} << true << false << true << 1 << 0 << 0;
        QTest::newRow("no temp id: neither queued nor reported")
            << pair << QStringList{} << true << false << false << 0 << 0 << 0;
        QTest::newRow("a file never goes to the mesh")
            << pair << QStringList{"peerb"} << true << true << true << 0 << 0 << 0;
        QTest::newRow("conversation not cached")
            << pair << QStringList{"peerb"} << false << false << true << 0 << 0 << 0;
        QTest::newRow("reachable peer gets it") << pair << QStringList{"peerb"} << true << false << true << 0 << 1 << 1;
        // One more than kMeshGroupLimit, which is 50. The letters run from 'b' to 'u' and repeat,
        // so the number keeps the ids distinct: peerb0 and peerb20 are two visible contacts.
        QStringList big{"me1"};
        QStringList bigVisible;
        for (int i = 0; i < 51; ++i) {
            big << QStringLiteral("peer") + QChar('b' + (i % 20)) + QString::number(i);
            bigVisible << big.last();
        }
        QTest::newRow("51 reachable: server only") << big << bigVisible << true << false << true << 0 << 0 << 0;
    }

    void fanoutRoutesEachText()
    {
        QFETCH(QStringList, participants);
        QFETCH(QStringList, visible);
        QFETCH(bool, cached);
        QFETCH(bool, withFile);
        QFETCH(bool, withTempId);
        for (const QString& v : visible)
            visible_.insert(v);
        if (cached)
            cache_->saveConversations({repositoryConversation("c1", participants)});
        QSignalSpy outbound(repo_.get(), &IMessengerRepository::meshOutboundStream);
        OutgoingMessageFields fields;
        if (withFile)
            fields.attachment.fileUrl = QStringLiteral("https://files/x");
        if (withTempId)
            fields.clientTempId = QStringLiteral("temp_0f0e");
        repo_->sendMessage("c1", "hello", fields);
        QCoreApplication::processEvents();
        QTEST(queue_->size(), "queued");
        QTEST(int(sent_.size()), "sends");
        QTEST(int(outbound.size()), "outbound");
        if (!outbound.isEmpty()) {
            const auto out = outbound.first().first().value<MeshOutboundMessage>();
            // The prefix is swapped for the report only: temp_0f0e becomes mesh-out-0f0e, while
            // the envelope keeps temp_0f0e as its client id.
            QCOMPARE(out.id, QStringLiteral("mesh-out-0f0e"));
            QCOMPARE(out.peer, QStringLiteral("peerb"));
            QCOMPARE(sent_.first().type, QStringLiteral("text"));
            QCOMPARE(sent_.first().clientId, QStringLiteral("temp_0f0e"));
        }
    }

    // visible_ stays empty, so both sends end up in the queue and a delivery can only come from a
    // discovery. temp_1 is due for peerb and peerc, temp_2 only for peerc.
    void discoveryDeliversQueuedTextsOncePerContact()
    {
        cache_->saveConversations(
            {repositoryConversation("c1", {"me1", "peerb", "peerc"}), repositoryConversation("c2", {"me1", "peerc"})});
        repo_->sendMessage("c1", "one", {.clientTempId = QStringLiteral("temp_1")});
        repo_->sendMessage("c2", "two", {.clientTempId = QStringLiteral("temp_2")});
        QCOMPARE(queue_->size(), 2);
        QSignalSpy outbound(repo_.get(), &IMessengerRepository::meshOutboundStream);

        adapter_->onDiscovery(key('b'));
        QTRY_COMPARE(sent_.size(), 1);
        QCOMPARE(sent_.at(0).clientId, QStringLiteral("temp_1"));
        QCOMPARE(outbound.size(), 1);

        adapter_->onDiscovery(key('b'));  // already delivered to peerb
        // The count is 1 already, so a waiting compare would pass at once. Events are processed
        // first to let a wrong second send show up.
        QCoreApplication::processEvents();
        QCOMPARE(sent_.size(), 1);

        adapter_->onDiscovery(key('c'));  // both texts are due for peerc; only temp_2 is a first delivery
        // 1 + 2 = 3 envelopes. temp_1 was reported when it reached peerb, so the outbound count
        // grows by one and not by two.
        QTRY_COMPARE(sent_.size(), 3);
        QCOMPARE(outbound.size(), 2);
        QCOMPARE(queue_->size(), 2);  // the server's copy settles them, not the mesh
        // A record is kept per envelope, not per text: temp_1 twice and temp_2 once.
        QCOMPARE(records_.size(), 3);

        failingDevices_.insert(key('d').toHex());
        // Saving replaces the whole list, so c3 is now the only cached conversation.
        cache_->saveConversations({repositoryConversation("c3", {"me1", "peerd"})});
        repo_->sendMessage("c3", "three", {.clientTempId = QStringLiteral("temp_3")});
        adapter_->onDiscovery(key('d'));
        // Lets the failing attempt finish before failingDevices_ is cleared, so it cannot succeed
        // by accident.
        QCoreApplication::processEvents();
        failingDevices_.clear();
        adapter_->onDiscovery(key('d'));  // offered again after the failure
        // Three earlier envelopes plus temp_3. A failed send must leave the contact undelivered,
        // or the second discovery would skip it.
        QTRY_COMPARE(sent_.size(), 4);
    }

    // Each rejected row breaks one condition: '0' has no user key, call_offer is another type, 'z'
    // resolves to peerz who is not in c1, and nope is not in the cache.
    void inboundEnvelopesAreCheckedBeforeTheyBecomeMessages_data()
    {
        QTest::addColumn<char>("device");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("participant's text") << 'b' << "text"
                                            << "c1" << true;
        QTest::newRow("unknown device") << '0' << "text"
                                        << "c1" << false;
        QTest::newRow("not a text") << 'b' << "call_offer"
                                    << "c1" << false;
        QTest::newRow("not a participant") << 'z' << "text"
                                           << "c1" << false;
        QTest::newRow("conversation not cached") << 'b' << "text"
                                                 << "nope" << false;
    }

    void inboundEnvelopesAreCheckedBeforeTheyBecomeMessages()
    {
        QFETCH(char, device);
        QFETCH(QString, type);
        QFETCH(QString, conversationId);
        cache_->saveConversations({repositoryConversation("c1", {"me1", "peerb"})});
        QSignalSpy inbound(repo_.get(), &IMessengerRepository::meshMessageStream);
        Envelope envelope = Envelope::chatText(conversationId, "x1", "hey", clock_.now());
        envelope.type = type;
        adapter_->onInboundEnvelope(InboundEnvelope{key(device), envelope});
        // No events are processed before this check, so accepting and signalling have to happen
        // within the call.
        QTEST(!inbound.isEmpty(), "accepted");
        QCOMPARE(records_.size(), inbound.size());
    }
};

QTEST_GUILESS_MAIN(MessengerRepositoryTest)
#include "messenger_repository_test.moc"
