#include "app/core/utils/log_redaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace zorva {

namespace {

const QString kRedacted = QStringLiteral("<redacted>");

}  // namespace

bool isSensitiveKey(const QString& key)
{
    const QString k = key.toLower();
    static const QStringList exact = {
        QStringLiteral("authorization"), QStringLiteral("cookie"),  QStringLiteral("set-cookie"),
        QStringLiteral("pin"),           QStringLiteral("pinhash"), QStringLiteral("code"),
        QStringLiteral("otp"),           QStringLiteral("content"), QStringLiteral("body"),
        QStringLiteral("text"),          QStringLiteral("key"),     QStringLiteral("e2eekey"),
        QStringLiteral("sharedkey"),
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
    return value;
}

QString redactText(const QString& text)
{
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer)\s+[^\s"',]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jwt(QStringLiteral(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
    QString out = text;
    out.replace(bearer, QStringLiteral("\\1 ") + kRedacted);
    out.replace(jwt, kRedacted);
    return out;
}

QString pathForLog(const QUrl& url) { return url.path(QUrl::FullyEncoded); }

}  // namespace zorva
