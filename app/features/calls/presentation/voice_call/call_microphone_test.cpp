#include "app/features/calls/presentation/voice_call/call_microphone.h"

#include <QTest>

using zorva::CallMicrophone;
using zorva::PcmMicrophone;
using zorva::Room;
using zorva::RoomListener;

namespace {

// A room whose microphone runs or not, handing out what the test says it sends.
class MicrophoneRoom final : public Room {
public:
    explicit MicrophoneRoom(bool microphone) : Room(zorva::RoomOptions::forCall(std::nullopt)), microphone_(microphone)
    {
    }

    QCoro::Task<> connect(const QString&, const QString&, const zorva::ConnectOptions&) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> setMicrophoneEnabled(bool) override { co_return; }
    QCoro::Task<> setCameraEnabled(bool) override { co_return; }
    QCoro::Task<> publishData(const QByteArray&, const QStringList&, const std::optional<QString>&) override
    {
        co_return;
    }
    QCoro::Task<> setSubscribed(const QString&, const QString&, bool) override { co_return; }

    std::unique_ptr<RoomListener> listenToMicrophone(std::function<void(const QByteArray&)> onChunk) override
    {
        if (!microphone_)
            return nullptr;
        listener_ = std::move(onChunk);
        struct Tap final : RoomListener {
            MicrophoneRoom* room;
            ~Tap() override { room->listener_ = nullptr; }
        };
        auto tap = std::make_unique<Tap>();
        tap->room = this;
        return tap;
    }

    // The microphone sends `chunk`: whoever listens gets it.
    void send(const QByteArray& chunk)
    {
        if (listener_)
            listener_(chunk);
    }
    bool listened() const { return bool(listener_); }

private:
    bool microphone_;
    std::function<void(const QByteArray&)> listener_;
};

// The device's own microphone, as the recorder plugin gives it.
class DeviceMicrophone final : public PcmMicrophone {
public:
    bool start(std::function<void(const QByteArray&)> onChunk, QString*) override
    {
        ++starts;
        running = std::move(onChunk);
        return true;
    }
    void stop() override { running = nullptr; }
    int starts = 0;
    std::function<void(const QByteArray&)> running;
};

}  // namespace

class CallMicrophoneTest : public QObject {
    Q_OBJECT

private slots:
    // During a call the voice client hears the call's processed microphone, not the device; once
    // stopped it hears nothing more.
    void hearsTheCallsProcessedMicrophone()
    {
        auto room = std::make_shared<MicrophoneRoom>(true);
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallMicrophone microphone([room] { return room; }, std::move(device));
        QByteArray heard;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { heard += chunk; }, nullptr));
        room->send("ab");
        QCOMPARE(heard, QByteArray("ab"));
        QCOMPARE(raw->starts, 0);
        microphone.stop();
        QVERIFY(!room->listened());
        room->send("cd");
        QCOMPARE(heard, QByteArray("ab"));
    }

    // No call, or a call whose microphone does not run: the device's microphone.
    void withoutTheCallsMicrophoneHearsTheDevice_data()
    {
        QTest::addColumn<bool>("call");
        QTest::newRow("no call") << false;
        QTest::newRow("a call without a microphone") << true;
    }

    void withoutTheCallsMicrophoneHearsTheDevice()
    {
        QFETCH(bool, call);
        auto room = call ? std::make_shared<MicrophoneRoom>(false) : nullptr;
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallMicrophone microphone([room]() -> std::shared_ptr<Room> { return room; }, std::move(device));
        QVERIFY(microphone.start([](const QByteArray&) {}, nullptr));
        QCOMPARE(raw->starts, 1);
        microphone.stop();
        QVERIFY(!raw->running);
    }
};

QTEST_GUILESS_MAIN(CallMicrophoneTest)
#include "call_microphone_test.moc"
