#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class DioClient;

// A conversation or a user as the server knows them.
struct AssistantRecipient {
    // The display name; empty when the record has none.
    QString name;
    std::optional<QString> avatarUrl;
    // The user's own saved messages.
    bool self = false;
    bool operator==(const AssistantRecipient&) const = default;
};

// Whom an assistant tool would reach, read from the server by id, so that the question to the user
// names them as the app knows them and never as the model called them. Server failures other than
// "no such record" propagate as ApiException.
class AssistantRecipients {
public:
    explicit AssistantRecipients(DioClient& dio) : dio_(dio) {}

    // The conversation among the user's own (GET "/messenger/conversations"): the other person of a
    // direct chat, else the conversation's name. None when the user has no such conversation.
    QCoro::Task<std::optional<AssistantRecipient>> conversation(QString id);
    // The user's public profile (GET "/profile/<id>"): first and last name, else the user name.
    // None when the server knows no such user.
    QCoro::Task<std::optional<AssistantRecipient>> user(QString id);

private:
    DioClient& dio_;
};

}  // namespace zorva
