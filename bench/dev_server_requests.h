#pragma once

// What the benchmarks that drive the real program against the dev server share.

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <optional>

#include "bench/bench_support.h"

namespace zorva::bench {

// A GET (without `body`) or a JSON POST to `url`, waited for at most `timeoutMs`: the answer's
// object, or nothing when it failed or did not come in time.
inline std::optional<QJsonObject> call(QNetworkAccessManager& net, const QString& url, const QJsonObject* body,
                                       int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply =
        body ? net.post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact)) : net.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray data = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!ok)
        return std::nullopt;
    return QJsonDocument::fromJson(data).object();
}

}  // namespace zorva::bench
