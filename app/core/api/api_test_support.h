#pragma once

// Small real parts for the REST client's tests: an in-memory token store, a fixed device id, a
// way to run a coroutine to its end while driving a fake clock, and an address nobody listens on.

#include "app/core/api/auth_token_store.h"
#include "app/core/utils/async_task.h"
#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <exception>
#include <optional>

namespace zorva::testing {

class MemoryTokenStore final : public AuthTokenStore {
public:
    std::optional<QString> access;
    std::optional<QString> refresh;
    std::optional<QString> userId;
    int clears = 0;

    // GCC 12 moves from a member named in `co_return`; return copies explicitly.
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>(access); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::optional<QString>(refresh); }
    QCoro::Task<> saveTokens(const QString& a, const QString& r) override
    {
        access = a;
        refresh = r;
        co_return;
    }
    QCoro::Task<> saveUserId(const QString& id) override
    {
        userId = id;
        co_return;
    }
    QCoro::Task<> clearTokens() override
    {
        ++clears;
        access.reset();
        refresh.reset();
        co_return;
    }
};

class FixedDeviceId final : public DeviceIdSource {
public:
    explicit FixedDeviceId(QString id) : id_(std::move(id)) {}
    QString deviceId() const override { return id_; }

private:
    QString id_;
};

// The outcome of a task: its value or the exception it threw.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Starts `task` and keeps its outcome in `out` when it ends.
template <typename T>
void start(QCoro::Task<T> task, Outcome<T>& out)
{
    auto run = [](QCoro::Task<T> t, Outcome<T>* o) -> QCoro::Task<> {
        try {
            o->value.emplace(co_await t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    };
    startDetached(run(std::move(task), &out), QStringLiteral("[test]"));
}

// Waits for `out`, advancing `clock` (when given) in steps whenever nothing else happens.
template <typename T>
bool waitFor(Outcome<T>& out, FakeClock* clock = nullptr, int timeoutMs = 10000,
             std::chrono::milliseconds step = std::chrono::milliseconds(50))
{
    QElapsedTimer timer;
    timer.start();
    while (!out.done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
        if (clock && !out.done && clock->pendingTimers() > 0)
            clock->advance(step);
    }
    return out.done;
}

template <typename T>
Outcome<T> run(QCoro::Task<T> task, FakeClock* clock = nullptr)
{
    Outcome<T> out;
    start(std::move(task), out);
    waitFor(out, clock);
    return out;
}

// "http://127.0.0.1:<port>" where nothing listens: connections are refused at once.
inline QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace zorva::testing
