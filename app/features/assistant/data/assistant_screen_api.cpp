/*
 * Wraps four server requests as coroutines over one shared client, keeping no state between calls.
 * JSON answers are read leniently, so a wrong shape gives an empty result while a failed request
 * throws.
 */
#include "app/features/assistant/data/assistant_screen_api.h"

#include "app/core/api/dio_client.h"

#include <QJsonValue>

namespace zorva {

QCoro::Task<QJsonObject> AssistantScreenApi::profile()
{
    QCoro::Task<QJsonValue> reading = dio_.get<QJsonValue>(QStringLiteral("/profile"));
    const QJsonValue answer = co_await reading;
    co_return answer.toObject();
}

// `recipients` is a local of this coroutine, so it outlives the inner one that is awaited here.
QCoro::Task<std::optional<AssistantRecipient>> AssistantScreenApi::conversation(QString id)
{
    AssistantRecipients recipients(dio_);
    QCoro::Task<std::optional<AssistantRecipient>> resolving = recipients.conversation(std::move(id));
    std::optional<AssistantRecipient> found = co_await std::move(resolving);
    co_return found;
}

// An answer without a text "roomName" gives an empty string and no exception, so the caller has to
// check for it.
QCoro::Task<QString> AssistantScreenApi::createVoiceRoom(QString conversationId)
{
    const QJsonObject body{{QStringLiteral("conversationId"), conversationId}, {QStringLiteral("withAi"), false}};
    QCoro::Task<QJsonValue> creating = dio_.post<QJsonValue>(QStringLiteral("/voice/rooms"), body);
    const QJsonValue room = co_await creating;
    co_return room.toObject().value(QStringLiteral("roomName")).toString();
}

QCoro::Task<QJsonObject> AssistantScreenApi::uploadFile(QString path, QString fileName)
{
    MultipartForm form;
    form.files.append({QStringLiteral("file"), fileName, QString(), path, QByteArray()});
    // Hands the JSON through unchanged; the reading as an object happens below, where a non-object
    // becomes {}.
    Converter<QJsonValue> identity = [](const QJsonValue& value) { return value; };
    QCoro::Task<QJsonValue> uploading = dio_.uploadFile<QJsonValue>(std::move(form), identity);
    const QJsonValue answer = co_await uploading;
    co_return answer.toObject();
}

}  // namespace zorva
