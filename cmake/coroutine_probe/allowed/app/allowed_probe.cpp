// Not compiled: shapes the coroutine check must let through. Some lines hold two statements on
// purpose (a ?: beside a wait that is no operand of it).
// clang-format off
#include "allowed_probe.h"

#define WAIT_FOR(x) (x ? co_await x : 0)

QCoro::Task<> allowed(Repository& repository, Client& client, const QString& path, Kind kind, bool ready)
{
    switch (kind) {
    case Kind::Analyst: co_await repository.openAnalyst(); break;
    default: co_await repository.openInformer(); break;
    }
    // const QString id = ready ? co_await repository.openAnalyst() : QString();
    const QString text = ready ? QStringLiteral("co_await repository.ready()") : QString();
    const QString raw = ready ? QString::fromUtf8(R"(co_await x)") : QString(); /* co_await y */
    const char quote = ready ? '"' : '\''; const bool named = co_await repository.ready();
    log(ready ? "a" : "b"); co_await repository.ready();
    auto&& value = co_await repository.openAnalyst();
    for (auto&& item : co_await repository.items())
        use(item);
    const auto decode = [](const QJsonValue& body) { return body; };
    const QJsonValue answer = co_await client.get(path, QueryParams(), decode);
    if (!co_await repository.ready())
        co_return;
    if (ready && kind == Kind::Analyst)
        co_await repository.openAnalyst();
    if (ready || kind == Kind::Informer) {
        co_await repository.openInformer();
    }
    auto task = ready ? [&]() -> QCoro::Task<> { co_await repository.ready(); } : nullptr;
    co_await std::move(task);
    const int count = (co_await repository.count()) + 1'000;
    const QString moved = static_cast<QString&&>(co_await repository.openAnalyst());
    const std::optional<QString> stored = (co_await repository.stored()).value_or(ready ? path : QString());
    co_return co_await repository.load<QList<Item>>(path, 3, nullptr, items[0], QUrl(path));
}
