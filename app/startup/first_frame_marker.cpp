/*
 * Turns a moment into local-time text and writes it over a marker file in the home directory,
 * reporting failure through the return value.
 */
#include "app/startup/first_frame_marker.h"

#include "app/core/utils/instant.h"

#include <QFile>

namespace zorva {

std::optional<QString> FirstFrameMarker::path(const QProcessEnvironment& environment)
{
    QString home = environment.value(QStringLiteral("HOME"));
    // Whether HOME is set decides, not what it holds; HOME=/home/a gives
    // /home/a/.zorvaid_first_frame even when USERPROFILE is set too.
    if (!environment.contains(QStringLiteral("HOME")))
        home = environment.value(QStringLiteral("USERPROFILE"));
    if (!environment.contains(QStringLiteral("HOME")) && !environment.contains(QStringLiteral("USERPROFILE")))
        return std::nullopt;
    return home + QLatin1Char('/') + QString::fromLatin1(kFileName);
}

QString FirstFrameMarker::text(const Instant& now) { return now.toLocal().toIsoString(); }

bool FirstFrameMarker::write(const Instant& now, const QProcessEnvironment& environment)
{
    const std::optional<QString> target = path(environment);
    if (!target)
        return false;
    QFile file(*target);
    // Truncating drops the previous start's time, so the file never holds more than one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text(now).toUtf8();
    // A write error returns -1, which never equals the byte count, so it comes out as false.
    return file.write(bytes) == bytes.size();
}

}  // namespace zorva
