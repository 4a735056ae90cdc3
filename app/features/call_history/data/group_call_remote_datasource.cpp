/*
 * Fetches the active group calls through DioClient and returns the list from inside the answer
 * object.
 */
#include "app/features/call_history/data/group_call_remote_datasource.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

QCoro::Task<QList<GroupCallDto>> GroupCallRemoteDatasource::getActive()
{
    Converter<ActiveGroupCallsResponseDto> decode = [](const QJsonValue& body) {
        // toObject() turns an array into an empty object, which would decode as no calls, so the
        // shape is checked first.
        if (!body.isObject())
            throw JsonDecodeError(QStringLiteral("ActiveGroupCallsResponseDto: the answer is not a JSON object"));
        return ActiveGroupCallsResponseDto::fromJson(body.toObject());
    };
    const ActiveGroupCallsResponseDto answer = co_await dio_.get<ActiveGroupCallsResponseDto>(
        QStringLiteral("/voice/group-calls/active"), QueryParams(), decode);
    co_return answer.calls;
}

}  // namespace zorva
