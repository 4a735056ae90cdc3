/*
 * Tests the device id through its whole life: made, reused, replaced when empty, and absent when
 * the store fails. The first cases run the real store class over a storage fixture, while the last
 * uses a store whose read throws.
 */
#include "app/core/services/device_id_service.h"

#include "app/core/testing/storage_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace zorva;

namespace {

// A device-id store that fails like a secure store that is not open.
class FailingStore final : public DeviceIdStore {
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        throw std::runtime_error("store not open");
        // Never reached, but a co_return makes this a coroutine, so the throw travels through the
        // task to whoever awaits it.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString) override { co_return; }
};

}  // namespace

class DeviceIdServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::StorageFixture> fx_;

private slots:
    void init()
    {
        // Frees the old fixture before the next is built, so that two never exist at once.
        fx_.reset();
        fx_ = std::make_unique<testing::StorageFixture>();
    }

    void madeOnceAndReused()
    {
        auto store = std::make_shared<SecureDeviceIdStore>(*fx_->secure);
        DeviceIdService first(store);
        QVERIFY(first.deviceId().isEmpty());
        QCoro::waitFor(first.init());
        // The fixed 4 is the UUID version, and [89ab] the variant digit.
        static const QRegularExpression v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QVERIFY(v4.match(first.deviceId()).hasMatch());
        QCOMPARE(QCoro::waitFor((*fx_->secure).read("device_id")), std::optional(first.deviceId()));

        DeviceIdService second(store);
        QCoro::waitFor(second.init());
        QCOMPARE(second.deviceId(), first.deviceId());
    }

    void anEmptyStoredIdIsReplaced()
    {
        QCoro::waitFor((*fx_->secure).write("device_id", ""));
        DeviceIdService service(std::make_shared<SecureDeviceIdStore>(*fx_->secure));
        QCoro::waitFor(service.init());
        // 32 hex digits and 4 hyphens.
        QCOMPARE(service.deviceId().size(), 36);
    }

    void aFailingStoreLeavesItEmpty()
    {
        DeviceIdService service(std::make_shared<FailingStore>());
        // QTest fails the case if this exact message does not appear.
        QTest::ignoreMessage(QtDebugMsg, "[DeviceId] unavailable, continuing without one: store not open");
        QCoro::waitFor(service.init());
        QVERIFY(service.deviceId().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DeviceIdServiceTest)
#include "device_id_service_test.moc"
