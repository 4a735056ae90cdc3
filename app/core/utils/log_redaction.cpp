/*
 * Masks secrets by key name in JSON trees and by pattern in free text. Once installed, the message
 * handler sends each line through redactLogLine, which builds on redactText, and then to the
 * handler kept in g_nextHandler, or to stderr while that is null.
 */
#include "app/core/utils/log_redaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>

namespace zorva {

namespace {

const QString kRedacted = QStringLiteral("<redacted>");

// The handler the redacting one passes lines on to. Lines may come from any thread.
std::atomic<QtMessageHandler> g_nextHandler{nullptr};

void redactingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = redactLogLine(message);
    if (QtMessageHandler next = g_nextHandler.load())
        next(type, context, line);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, line)));
}

}  // namespace

bool isSensitiveKey(const QString& key)
{
    // Short words are compared whole, since as fragments they would hit too much: "pin" is inside
    // "shipping". The longer words further down match anywhere, so "accessToken" is caught by
    // "token".
    const QString k = key.toLower();
    static const QStringList exact = {
        QStringLiteral("authorization"), QStringLiteral("cookie"),  QStringLiteral("set-cookie"),
        QStringLiteral("pin"),           QStringLiteral("pinhash"), QStringLiteral("code"),
        QStringLiteral("otp"),           QStringLiteral("content"), QStringLiteral("body"),
        QStringLiteral("text"),          QStringLiteral("key"),     QStringLiteral("e2eekey"),
        QStringLiteral("sharedkey"),     QStringLiteral("e2ee"),
    };
    if (exact.contains(k))
        return true;
    static const QStringList parts = {
        QStringLiteral("token"),      QStringLiteral("password"), QStringLiteral("secret"),
        QStringLiteral("privatekey"), QStringLiteral("apikey"),   QStringLiteral("passphrase"),
    };
    for (const QString& p : parts)
        if (k.contains(p))
            return true;
    return false;
}

QJsonValue redactJson(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        // A sensitive key loses its entire value, even an object or array, without a descent into
        // it.
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), isSensitiveKey(it.key()) ? QJsonValue(kRedacted) : redactJson(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(redactJson(v));
        return out;
    }
    // A scalar carries no key here, so a bare string comes back unchanged even when it looks like
    // a token.
    return value;
}

QString redactText(const QString& text)
{
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer)\s+[^\s"',]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jwt(QStringLiteral(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
    QString out = text;
    // The captured word keeps its case: "bearer abc" becomes "bearer <redacted>". The match ends
    // at a space, quote or comma, so the text around it survives.
    out.replace(bearer, QStringLiteral("\\1 ") + kRedacted);
    out.replace(jwt, kRedacted);
    return out;
}

QString redactLogLine(const QString& line)
{
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+)"));
    static const QRegularExpression uuid(
        QStringLiteral(R"(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)"));
    QString out = redactText(line);
    out.replace(email, kRedacted);
    out.replace(uuid, kRedacted);
    return out;
}

QtMessageHandler installLogRedaction()
{
    // Installing twice must not hand lines to itself.
    const QtMessageHandler previous = qInstallMessageHandler(redactingHandler);
    // On a second call `previous` is this handler itself; storing it would make each line recurse
    // without end, so the earlier target stays.
    if (previous != redactingHandler)
        g_nextHandler.store(previous);
    return previous;
}

// The fully encoded form keeps escapes such as %0A, so a path cannot break the log line.
QString pathForLog(const QUrl& url) { return url.path(QUrl::FullyEncoded); }

}  // namespace zorva
