#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class DioClient;

// One release as the server lists it; texts are empty when the server gives none.
struct ReleaseEntry {
    QString version;
    QString date;
    QString notesRu;
    QString notesEn;

    // Fails with JsonDecodeError when a member has the wrong type.
    static ReleaseEntry fromJson(const QJsonObject& json);
    // The Russian notes for "ru", the English notes for any other language code.
    QString notesFor(const QString& languageCode) const;
    bool operator==(const ReleaseEntry&) const = default;
};

struct UpdateInfo {
    bool updateAvailable = false;
    QString updateUrl;
    QString latestVersion;
    QString currentVersion;
    std::vector<ReleaseEntry> releases;
    bool operator==(const UpdateInfo&) const = default;
};

// Asks the server which client version is current and which releases exist, and compares that
// with the running build.
class UpdateCheckService {
public:
    struct LocalBuild {
        QString versionName;  // "1.1.24"
        QString buildNumber;  // "225", as the build gives it
    };
    // The running build, from the compiled-in version "<name>+<build>".
    static LocalBuild runningBuild();

    UpdateCheckService(std::shared_ptr<DioClient> dio, QString flavour, LocalBuild local);
    explicit UpdateCheckService(std::shared_ptr<DioClient> dio);

    // The check; nothing when it failed (the server unreachable or its answer malformed).
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();

    // The answer of "/app/version" read against the local build; throws on a malformed answer.
    static UpdateInfo readAnswer(const QJsonObject& answer, const LocalBuild& local);

private:
    std::shared_ptr<DioClient> dio_;
    QString flavour_;
    LocalBuild local_;
};

}  // namespace zorva
