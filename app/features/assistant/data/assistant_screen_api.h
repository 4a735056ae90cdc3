#pragma once

#include "app/features/assistant/data/assistant_recipients.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

class DioClient;

// What the assistant screen asks the server itself, besides its thread and its tools: the user's
// profile, whom a call reaches, the call's room and an attached file's upload. Failures reach the
// caller as ApiException.
class AssistantScreenApi {
public:
    explicit AssistantScreenApi(DioClient& dio) : dio_(dio) {}

    // GET "/profile": the signed-in user's own profile; an answer that is no object reads as {}.
    QCoro::Task<QJsonObject> profile();
    // The conversation among the user's own; none when the user has no such conversation.
    QCoro::Task<std::optional<AssistantRecipient>> conversation(QString id);
    // POST "/voice/rooms" {"conversationId", "withAi": false}: the new room's name.
    QCoro::Task<QString> createVoiceRoom(QString conversationId);
    // Uploads the file at `path` as "file" under `fileName`: the server's record of it.
    QCoro::Task<QJsonObject> uploadFile(QString path, QString fileName);

private:
    DioClient& dio_;
};

}  // namespace zorva
