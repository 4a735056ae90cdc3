#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace zorva {

// What a log line may show of outside data. Logs never carry a token, a password, a PIN, a key or
// a message body; these helpers are the one place that decides what is cut.

// True for JSON keys and header names whose value is a secret or a message body ("accessToken",
// "refreshToken", "password", "pin", "Authorization", "content", ...), compared case-insensitively.
bool isSensitiveKey(const QString& key);

// The value with the values of sensitive keys replaced by "<redacted>", at any depth.
QJsonValue redactJson(const QJsonValue& value);

// A free text with bearer tokens and JWT-shaped strings replaced.
QString redactText(const QString& text);

// A whole log line as the message handler writes it: what redactText cuts, and also e-mail
// addresses and UUIDs (user ids among them), so a raw error text that names a user shows neither.
QString redactLogLine(const QString& line);

// Installs the message handler every log line of the process passes through: it applies
// redactLogLine and hands the line on to the handler installed before it (Qt's own unless someone
// else's). Called once at start-up, before the first line; returns the handler it replaced.
QtMessageHandler installLogRedaction();

// The path of a request address, without host, query or fragment (a query may carry a token).
QString pathForLog(const QUrl& url);

}  // namespace zorva
