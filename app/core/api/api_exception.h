#pragma once

#include "app/core/api/http_types.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace zorva {

// The one failure a server call raises to the app's code: the status of the failed answer (none
// when no answer came), a message that is either the server's own text or an error key
// ("error.timeout", "error.noConnection", "error.general"), and the decoded body when it was a
// JSON object. Built only by ApiErrorHandler::handle.
class ApiException : public std::exception {
public:
    ApiException(std::optional<int> statusCode, QString message, std::optional<QJsonObject> data);

    const std::optional<int>& statusCode() const { return statusCode_; }
    const QString& message() const { return message_; }
    const std::optional<QJsonObject>& data() const { return data_; }

    // "ApiException(404): Not found", "ApiException(null): error.timeout".
    QString toString() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    std::optional<int> statusCode_;
    QString message_;
    std::optional<QJsonObject> data_;
    QByteArray what_;
};

// The message key a failed user action shows: a refusal (403) and a missing target (404) by their
// own keys, a server fault (5xx) and anything that is not a server call's failure as the general
// one, no answer as its own key ("error.timeout", "error.noConnection"), and any other refusal
// with the server's own sentence.
QString actionFailureMessage(const std::exception& failure);

// The message key of a failure shown where the server's own sentence must not reach the user: no
// answer by its own key ("error.timeout", "error.noConnection"), a refusal (403) and a missing
// target (404) by theirs, and everything else, a server's refusal in its own words included, as
// the general one.
QString failureMessageKey(const std::exception& failure);

class ApiErrorHandler {
public:
    // Turns a transport failure into its ApiException. Never fails.
    static ApiException handle(const HttpFailure& failure);
    // "internal server error", "bad request", ... compared trimmed and lower-cased.
    static bool isGenericStatusPhrase(const QString& text);
};

}  // namespace zorva
