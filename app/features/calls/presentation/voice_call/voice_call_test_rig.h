#pragma once

// What a call screen test runs on: the dev server behind every token, virtual time, the in-process
// media server with its room client, the call state service and the REST client, with one new user
// signed in. The parts go in the reverse order of their making.

#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <memory>

namespace zorva::testing {

struct VoiceCallRig {
    explicit VoiceCallRig(DevServer& server, const QJsonObject& profile = {}) : server(server)
    {
        server.reset();
        clock = std::make_unique<FakeClock>();
        hub = std::make_unique<FakeMediaHub>(*clock);
        client = std::make_unique<FakeRoomClient>(*hub);
        calls = std::make_unique<CallStateService>(*clock);
        rest = std::make_unique<RestClientFixture>(server.baseUrl().toString(), *clock);
        me = server.mintTokens({}, profile);
        rest->tokens->access = me.accessToken;
    }
    ~VoiceCallRig()
    {
        calls.reset();
        client.reset();
        hub.reset();
        rest.reset();
    }
    VoiceCallRig(const VoiceCallRig&) = delete;
    VoiceCallRig& operator=(const VoiceCallRig&) = delete;

    // A controller's services over these parts: one media address, no socket, no profile.
    VoiceCallController::Services services() const
    {
        return VoiceCallController::Services{
            *calls,
            *client,
            *clock,
            std::make_shared<CallsRemoteDataSource>(*rest->dio),
            std::make_shared<PublicRoomsClient>(server.baseUrl().toString()),
            [] { return QStringLiteral("https://media.example"); },
            [] { return QStringList{QStringLiteral("https://media.example")}; },
            {},
            {},
            {},
            {},
            {},
        };
    }

    // A new room of the user's, by its name.
    QString makeRoom()
    {
        return server.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me.accessToken.toUtf8()}})
            .json()
            .value("roomName")
            .toString();
    }

    // Lets `by` of call time pass in steps, with the event loop running between them.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(100))
    {
        for (auto passed = std::chrono::milliseconds(0); passed < by; passed += step) {
            clock->advance(step);
            QTest::qWait(2);
        }
    }

    // Runs a step of the call to its end, driving the call's time while nothing else happens.
    bool finish(QCoro::Task<> task, bool driveClock = true)
    {
        auto out = run(
            [](QCoro::Task<> t) -> QCoro::Task<bool> {
                co_await std::move(t);
                co_return true;
            }(std::move(task)),
            driveClock ? clock.get() : nullptr);
        return out.value.value_or(false);
    }

    DevServer& server;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FakeMediaHub> hub;
    std::unique_ptr<FakeRoomClient> client;
    std::unique_ptr<CallStateService> calls;
    std::unique_ptr<RestClientFixture> rest;
    DevServer::Tokens me;
};

// Waits until the controller is set up (connected, adopted or failed) or has left.
inline bool settled(const VoiceCallController& controller)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (!controller.state().settingUp || controller.state().isLeaving)
            return true;
        QTest::qWait(5);
    }
    return false;
}

}  // namespace zorva::testing
