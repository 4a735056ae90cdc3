/*
 * Asks the server for the current release and decides by build number, not by version name,
 * whether the running build is older. checkForUpdate() sends the flavour, then passes the JSON
 * object to readAnswer(), which needs no network and throws on a member of the wrong type. Such
 * errors and failed requests end in one debug line and an empty result.
 */
#include "app/core/services/update_check_service.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"

#include <zorva/build_config.h>

#include <QDebug>

namespace zorva {

ReleaseEntry ReleaseEntry::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ReleaseEntry"));
    ReleaseEntry e;
    e.version = r.string(QStringLiteral("version"));
    // A build given as text, such as "225", therefore fails the entry, and with it the whole
    // answer.
    r.optionalInt(QStringLiteral("build"));  // read for its type only
    e.date = r.string(QStringLiteral("date"));
    r.optionalString(QStringLiteral("flavor"));
    e.notesRu = r.string(QStringLiteral("notes_ru"));
    e.notesEn = r.string(QStringLiteral("notes_en"));
    return e;
}

QString ReleaseEntry::notesFor(const QString& languageCode) const
{
    // An exact match: "ru" gives the Russian notes, but "ru-RU" would give the English ones.
    return languageCode == QLatin1String("ru") ? notesRu : notesEn;
}

// Splits at the first plus sign: "1.1.24+225" gives "1.1.24" and "225". Without one, the whole
// text is the name and the number stays empty, which readAnswer() counts as 0.
UpdateCheckService::LocalBuild UpdateCheckService::runningBuild()
{
    const QString version = QString::fromUtf8(build::kAppVersion.data(), qsizetype(build::kAppVersion.size()));
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return {version, QString()};
    return {version.left(plus), version.mid(plus + 1)};
}

UpdateCheckService::UpdateCheckService(std::shared_ptr<DioClient> dio, QString flavour, LocalBuild local)
    : dio_(std::move(dio)), flavour_(std::move(flavour)), local_(std::move(local))
{
}

UpdateCheckService::UpdateCheckService(std::shared_ptr<DioClient> dio)
    : UpdateCheckService(std::move(dio),
                         QString::fromUtf8(build::kUpdateFlavour.data(), qsizetype(build::kUpdateFlavour.size())),
                         runningBuild())
{
}

UpdateInfo UpdateCheckService::readAnswer(const QJsonObject& answer, const LocalBuild& local)
{
    const JsonReader root(answer, QStringLiteral("AppVersion"));
    // A missing "android" reads as an empty object and leads to build 0, so no update; a value of
    // another type throws.
    const JsonReader android(root.object(QStringLiteral("android")), QStringLiteral("AppVersion.android"));
    const JsonReader updateUrl(root.object(QStringLiteral("updateUrl")), QStringLiteral("AppVersion.updateUrl"));
    const std::int64_t remoteBuild = android.integer(QStringLiteral("build"), 0);
    const QString remoteVersion = android.string(QStringLiteral("version"));
    android.optionalBool(QStringLiteral("required"));  // read for its type only
    const QString downloadUrl = updateUrl.string(QStringLiteral("android"));

    bool isNumber = false;
    const std::int64_t localBuild = local.buildNumber.toLongLong(&isNumber);

    UpdateInfo info;
    // Items that are not objects are skipped, but an object with a malformed member fails the
    // whole answer.
    for (const QJsonValue& v : root.array(QStringLiteral("releases")))
        if (v.isObject())
            info.releases.push_back(ReleaseEntry::fromJson(v.toObject()));

    // Strictly older only: 224 against 225 is an update, 225 against 225 is not. A local build
    // that is no number, such as "dev", counts as 0, so a positive remote build is newer.
    info.updateAvailable = (isNumber ? localBuild : 0) < remoteBuild;
    info.updateUrl = downloadUrl;
    info.latestVersion = remoteVersion;
    info.currentVersion = local.versionName;
    qCDebug(lcUpdateCheck).noquote() << QStringLiteral("[UpdateCheck] remote=%1+%2 local=%3+%4 available=%5")
                                            .arg(remoteVersion)
                                            .arg(remoteBuild)
                                            .arg(local.versionName, local.buildNumber,
                                                 info.updateAvailable ? QStringLiteral("true")
                                                                      : QStringLiteral("false"));
    return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateCheckService::checkForUpdate()
{
    try {
        QueryParams query;
        query.append({QStringLiteral("flavor"), flavour_});
        const QJsonValue answer = co_await dio_->get(QStringLiteral("/app/version"), query);
        // Thrown inside the try, so an array or a plain value ends like any other malformed
        // answer.
        if (!answer.isObject())
            throw JsonDecodeError(QStringLiteral("AppVersion: expected an object"));
        UpdateInfo info = readAnswer(answer.toObject(), local_);
        co_return info;
    } catch (const ApiException& e) {
        qCDebug(lcUpdateCheck).noquote() << "[UpdateCheck] failed:" << e.toString();
    } catch (const std::exception& e) {
        qCDebug(lcUpdateCheck).noquote() << "[UpdateCheck] failed:" << e.what();
    }
    // Reached only after a caught failure. A check that worked and found nothing newer returns an
    // info with updateAvailable false instead.
    co_return std::nullopt;
}

}  // namespace zorva
