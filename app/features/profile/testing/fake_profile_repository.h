#pragma once

#include "app/features/profile/domain/i_profile_repository.h"

#include <QByteArray>
#include <QCoroTimer>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zorva::testing {

// A profile repository whose answers a test sets. Each call waits a millisecond, as a server
// would, so states land after the call returns. A failing read falls back to `cached` as the real
// repository does; without one it throws what `readFailure` throws. A call still waiting when the
// repository goes ends with an error instead of reading it.
class FakeProfileRepository final : public IProfileRepository {
public:
    ~FakeProfileRepository() override { *alive_ = false; }

    std::optional<UserEntity> cached;
    std::optional<UserEntity> server;
    std::function<void()> readFailure;    // throws; none: `server` answers
    std::function<void()> updateFailure;  // throws; none: the change lands
    QList<QByteArray> updates;            // each body sent, as JSON text
    int callsInFlight = 0;                // reads and changes still waiting for their answer

    QCoro::Task<UserEntity> getProfile() override
    {
        ++callsInFlight;
        co_await answerDelay();
        --callsInFlight;
        if (readFailure) {
            if (cached)
                co_return *cached;
            readFailure();
        }
        co_return *server;
    }
    QCoro::Task<UserEntity> updateProfile(OrderedJson fields) override
    {
        updates.append(fields.toJson());
        ++callsInFlight;
        co_await answerDelay();
        --callsInFlight;
        if (updateFailure)
            updateFailure();
        co_return *server;
    }
    std::optional<UserEntity> getCachedProfile() const override { return cached; }

private:
    // The millisecond a server takes; throws when the repository went meanwhile.
    QCoro::Task<> answerDelay() const
    {
        const std::shared_ptr<bool> alive = alive_;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!*alive)
            throw std::runtime_error("the profile repository is gone");
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorva::testing
