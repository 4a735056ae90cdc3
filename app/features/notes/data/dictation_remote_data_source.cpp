/*
 * Forwards the dictation's reads and writes to the REST client it borrows, which must outlive
 * every running call. Paths and bodies are held in the coroutine's own frame, so they last while a
 * request is suspended.
 */
#include "app/features/notes/data/dictation_remote_data_source.h"

#include "app/core/api/dio_client.h"

namespace zorva {

QCoro::Task<QJsonValue> DictationRemoteDataSource::notes()
{
    const QString path = QStringLiteral("/notes");
    QJsonValue answer = co_await dio_.get(path);
    co_return answer;
}

QCoro::Task<QJsonValue> DictationRemoteDataSource::events(QString rangePath)
{
    QJsonValue answer = co_await dio_.get(std::move(rangePath));
    co_return answer;
}

QCoro::Task<QJsonValue> DictationRemoteDataSource::createEvent(OrderedJson body)
{
    const QString path = QStringLiteral("/calendar");
    RequestBody request(std::move(body));
    QJsonValue answer = co_await dio_.post(path, std::move(request));
    co_return answer;
}

}  // namespace zorva
