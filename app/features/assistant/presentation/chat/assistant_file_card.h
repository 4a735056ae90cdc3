#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

struct ByteSizeUnits;

class FileOpener;
class PlainDownloader;

// "0 KB" ... "1023 KB" (kilobytes rounded half away from zero), then megabytes with one decimal
// ("1.0 MB"); none without a size.
QString assistantFileSizeLabel(std::optional<std::int64_t> bytes, const ByteSizeUnits& units);

// The local name of a downloaded attachment: a short hash of its address, "_", and its name with
// everything but ASCII letters, digits, "_", "." and "-" made "_". Two addresses never share a
// file, and no name can climb out of the directory.
QString assistantFileLocalName(const QString& name, const QString& url);

// One file of the assistant's thread: opening it downloads it once (a plain GET without the app's
// headers, http and https only) into the app's private directory and hands it to the system's
// default application, asking first for a type that would run code. While a download runs, taps
// are ignored. UI thread.
class AssistantFileCard : public QObject {
    Q_OBJECT
public:
    struct Services {
        PlainDownloader* downloader = nullptr;
        const FileOpener* opener = nullptr;
        // The private temporary root; the files go to "messenger_files" under it.
        QString tempRoot;
    };

    AssistantFileCard(QString url, QString name, Services services, QObject* parent = nullptr);

    const QString& url() const { return url_; }
    const QString& name() const { return name_; }
    bool isDownloading() const { return downloading_; }
    QString localPath() const;

    // The tap: opens the local copy, or downloads it first.
    QCoro::Task<> open();

signals:
    void changed();
    // The download failed; the owner offers a retry that calls `open` again.
    void failed();

private:
    QString url_;
    QString name_;
    Services services_;
    bool downloading_ = false;
};

}  // namespace zorva
