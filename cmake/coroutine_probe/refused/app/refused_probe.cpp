// Not compiled: each wait below is a shape the coroutine check refuses, one to a line.
QCoro::Task<> refused(Repository& repository, Client& client, const QString& path, bool analyst)
{
    const QString id = analyst ? co_await repository.openAnalyst() : co_await repository.openInformer();
    const bool ready = analyst && co_await repository.ready();
    if (analyst || co_await repository.ready())
        co_return;
    const QJsonValue answer = co_await client.get(path, [](const QJsonValue& body) { return body; });
    co_await client.post(path, Body{path, 1});
    co_await client.post(path, {});
    co_await client.get(analyst ? path : QString());
    emit opened(path, co_await repository.openAnalyst());
    const bool waited = co_await repository.ready() || analyst;
    co_return Pair{path, co_await repository.openAnalyst()};
}
