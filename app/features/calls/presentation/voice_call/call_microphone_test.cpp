#include "app/features/calls/presentation/voice_call/call_microphone.h"

#include "app/core/voice/call_aware_microphone.h"

#include <QTest>

using zorva::CallAwareMicrophone;
using zorva::CallMicrophoneLender;
using zorva::CallMicrophonePort;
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

    bool microphoneRunning() const override { return microphone_; }
    // The room's microphone is opened (or stops: lost, or gone with the media of a rejoin).
    void setMicrophone(bool running)
    {
        microphone_ = running;
        if (!running)
            listener_ = nullptr;
        notifyChanged();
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
        handed = running;
        return true;
    }
    void stop() override
    {
        ++stops;
        running = nullptr;
    }
    void say(const QByteArray& chunk)
    {
        if (running)
            running(chunk);
    }
    int starts = 0;
    int stops = 0;
    std::function<void(const QByteArray&)> running;
    // What the last start handed over: a chunk the device had on its way when it was stopped.
    std::function<void(const QByteArray&)> handed;
};

}  // namespace

class CallMicrophoneTest : public QObject {
    Q_OBJECT

    CallMicrophonePort port_;

private slots:
    // During a call a capture hears the call's processed microphone, not the device; once stopped
    // it hears nothing more.
    void hearsTheCallsProcessedMicrophone()
    {
        auto room = std::make_shared<MicrophoneRoom>(true);
        CallMicrophoneLender lender(port_);
        lender.follow(room);
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallAwareMicrophone microphone(&port_, std::move(device));
        QByteArray heard;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { heard += chunk; }, nullptr));
        QVERIFY(microphone.hearsTheCall());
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
        CallMicrophoneLender lender(port_);
        lender.follow(room);
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallAwareMicrophone microphone(&port_, std::move(device));
        QVERIFY(microphone.start([](const QByteArray&) {}, nullptr));
        QCOMPARE(raw->starts, 1);
        QVERIFY(!microphone.hearsTheCall());
        microphone.stop();
        QVERIFY(!raw->running);
    }

    // A capture that runs when a call starts moves to the call's microphone, and back to the device
    // when the call ends; what it heard from either comes in order and nothing is lost of the
    // device's after the call.
    void followsACallThatStartsAndEnds()
    {
        auto room = std::make_shared<MicrophoneRoom>(true);
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallAwareMicrophone microphone(&port_, std::move(device));
        QByteArray heard;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { heard += chunk; }, nullptr));
        raw->say("1");
        {
            CallMicrophoneLender lender(port_);
            lender.follow(room);
            room->send("2");
            QVERIFY(microphone.hearsTheCall());
            QVERIFY(!raw->running);
            // A rejoin lends the new room in place of the old.
            auto rejoined = std::make_shared<MicrophoneRoom>(true);
            lender.follow(rejoined);
            QVERIFY(!room->listened());
            rejoined->send("3");
            lender.follow(nullptr);
            QVERIFY(!rejoined->listened());
        }
        QVERIFY(!microphone.hearsTheCall());
        QCOMPARE(raw->starts, 2);
        raw->say("4");
        QCOMPARE(heard, QByteArray("1234"));
        microphone.stop();
        QVERIFY(!raw->running);
    }

    // A capture that runs while the call's room is live but its own microphone is not (opened after
    // the room, failed, lost, gone with the media of a rejoin) hears the device's, and moves to the
    // call's when that opens: the device's goes on until the call's first sound and is heard no more
    // from then on, late chunks included. Steps: o/c the call's microphone opens/stops, d/r the device
    // or the call's microphone gives the next chunk, l a chunk of the device's comes late, s the
    // capture stops.
    void movesWithTheCallsOwnMicrophone_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QByteArray>("heard");
        QTest::addColumn<int>("deviceStarts");
        QTest::addColumn<bool>("hearsTheCall");
        QTest::newRow("opened after the room went live") << "dodrlr" << QByteArray("1235") << 1 << true;
        QTest::newRow("opened and failed before its first sound") << "dodcd" << QByteArray("123") << 1 << false;
        QTest::newRow("lost, then opened again (a rejoin)") << "orcdodrl" << QByteArray("1234") << 2 << true;
        QTest::newRow("the capture stopped during the move") << "dodsrd" << QByteArray("12") << 1 << false;
    }

    void movesWithTheCallsOwnMicrophone()
    {
        QFETCH(QString, steps);
        QFETCH(QByteArray, heard);
        QFETCH(int, deviceStarts);
        QFETCH(bool, hearsTheCall);
        auto room = std::make_shared<MicrophoneRoom>(false);
        CallMicrophoneLender lender(port_);
        lender.follow(room);
        auto device = std::make_unique<DeviceMicrophone>();
        DeviceMicrophone* raw = device.get();
        CallAwareMicrophone microphone(&port_, std::move(device));
        QByteArray got;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { got += chunk; }, nullptr));
        char next = '1';
        for (const QChar step : steps) {
            const QByteArray chunk(1, next);
            switch (step.toLatin1()) {
            case 'o': room->setMicrophone(true); continue;
            case 'c': room->setMicrophone(false); continue;
            case 's': microphone.stop(); continue;
            case 'd': raw->say(chunk); break;
            case 'r': room->send(chunk); break;
            case 'l': raw->handed(chunk); break;
            }
            ++next;
        }
        QCOMPARE(got, heard);
        QCOMPARE(raw->starts, deviceStarts);
        QCOMPARE(microphone.hearsTheCall(), hearsTheCall);
        QCOMPARE(bool(raw->running), !hearsTheCall && !steps.contains(QLatin1Char('s')));
        microphone.stop();
        QVERIFY(!raw->running);
        QVERIFY(!room->listened());
    }

    // Two call screens: the end of one that is no longer lent leaves the other's microphone lent.
    void theEndOfAnotherCallLeavesTheLiveOne()
    {
        auto first = std::make_shared<MicrophoneRoom>(true);
        auto second = std::make_shared<MicrophoneRoom>(true);
        auto older = std::make_unique<CallMicrophoneLender>(port_);
        CallMicrophoneLender newer(port_);
        older->follow(first);
        newer.follow(second);
        older.reset();
        QVERIFY(port_.inCall());
        CallAwareMicrophone microphone(&port_, std::make_unique<DeviceMicrophone>());
        QByteArray heard;
        QVERIFY(microphone.start([&](const QByteArray& chunk) { heard += chunk; }, nullptr));
        second->send("x");
        QCOMPARE(heard, QByteArray("x"));
        microphone.stop();
        newer.follow(nullptr);
        QVERIFY(!port_.inCall());
    }
};

QTEST_GUILESS_MAIN(CallMicrophoneTest)
#include "call_microphone_test.moc"
