/*
 * Writes the files that make a freedesktop system send zorvaid links to a given program.
 * registerProgram() turns away paths that cannot stand in a desktop entry, writes the link entry
 * and the opener entry, and last merges the default into mimeapps.list; it stops at the first
 * failure with the reason in error_. The texts come from static functions that touch no files, so
 * each can be checked alone.
 */
#include "host/url_scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zorva::host {

namespace {

// A relative value counts as unset, as the XDG base directory rules ask; otherwise the files would
// land under whatever the working directory is.
QString xdgHome(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

bool writeAtomically(const QString& path, const QByteArray& contents, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and renames it over the target in commit(); when a step
    // before that fails, the old file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A desktop entry is read line by line, so a newline in the path would end the Exec line and start
// another key.
bool hasControlCharacters(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

}  // namespace

UrlSchemeRegistration UrlSchemeRegistration::fromEnvironment()
{
    return {xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")),
            xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"))};
}

UrlSchemeRegistration::UrlSchemeRegistration(QString dataHome, QString configHome)
    : dataHome_(std::move(dataHome)), configHome_(std::move(configHome))
{
}

QString UrlSchemeRegistration::desktopEntryPath() const
{
    return dataHome_ + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
}

QString UrlSchemeRegistration::openerEntryPath() const
{
    return dataHome_ + QStringLiteral("/applications/") + QLatin1String(kOpenerFileName);
}

QString UrlSchemeRegistration::mimeAppsPath() const { return configHome_ + QStringLiteral("/mimeapps.list"); }

QString UrlSchemeRegistration::execArgument(const QString& programPath)
{
    // Inside a quoted Exec argument ", `, $ and \ take a backslash; the Exec value as a whole is a
    // string value, where a backslash is doubled again; a literal % is written %%.
    QString quoted = QStringLiteral("\"");
    // For example /a$b\c%d becomes "/a\\$b\\\\c%%d", quotes included. A space needs nothing beyond
    // the quotes.
    for (QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString UrlSchemeRegistration::desktopEntry(const QString& programPath)
{
    // One arg() call with both texts fills the places in a single pass, so a percent sign and
    // digit that come from the path are not taken for a place. %u has no digit and stays for the
    // desktop to replace with the link.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zorva ID\n"
                          "Exec=%1 %u\n"
                          "MimeType=%2;\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n")
        .arg(execArgument(programPath), QLatin1String(kMimeType));
}

QStringList UrlSchemeRegistration::sendableTypes()
{
    // A chat sends any file; these are the kinds people send, so "Open with" offers the program
    // for them without claiming everything.
    return QStringLiteral(
               "image/jpeg;image/png;image/gif;image/webp;image/heic;image/heif;image/bmp;video/mp4;video/quicktime;"
               "video/x-msvideo;video/x-matroska;video/webm;video/3gpp;audio/mpeg;audio/ogg;audio/x-wav;audio/mp4;"
               "application/pdf;application/msword;"
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document;application/vnd.ms-excel;"
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;application/vnd.ms-powerpoint;"
               "application/vnd.openxmlformats-officedocument.presentationml.presentation;application/zip;"
               "application/x-7z-compressed;application/vnd.rar;text/plain")
        .split(QLatin1Char(';'));
}

QString UrlSchemeRegistration::openerEntry(const QString& programPath)
{
    // %F stays in the text for the desktop to replace with the chosen files. The join puts no
    // semicolon after the last type, so the template adds it.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zorva ID\n"
                          "GenericName=Messenger\n"
                          "Comment=Send files to a Zorva ID chat\n"
                          "Exec=%1 %F\n"
                          "MimeType=%2;\n"
                          "Categories=Network;InstantMessaging;\n"
                          "Terminal=false\n")
        .arg(execArgument(programPath), sendableTypes().join(QLatin1Char(';')));
}

// The first line with the key is replaced where it stands, later ones in the section are removed,
// and only when there was none is the entry inserted. Only the first [Default Applications]
// section is looked at. Feeding the result back in gives the same text, which matters as this runs
// on every start.
QString UrlSchemeRegistration::withDefaultHandler(const QString& existing, const QString& desktopFile)
{
    const QString section = QStringLiteral("[Default Applications]");
    const QString key = QLatin1String(kMimeType);
    const QString entry = key + QLatin1Char('=') + desktopFile + QLatin1Char(';');

    QStringList lines = existing.split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one more, empty piece; kept, it would add a blank
    // line on every start. Empty text ends up as no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    qsizetype sectionStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == section) {
            sectionStart = i;
            break;
        }
    if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(section);
        lines.append(entry);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    // insertAt stays just after the last line with text, so a new entry goes ahead of the blank
    // lines before the next section. With the section at index 0, one entry at 1, a blank at 2 and
    // the next heading at 3, it ends as 2.
    qsizetype insertAt = sectionStart + 1;
    bool written = false;
    for (qsizetype i = sectionStart + 1; i < lines.size();) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith(QLatin1Char('[')))
            break;
        // Without an equals sign section() returns the whole line, hence the second test. Whole
        // keys are compared, so x-scheme-handler/zorvaidx does not match.
        if (trimmed.section(QLatin1Char('='), 0, 0).trimmed() == key && trimmed.contains(QLatin1Char('='))) {
            if (written) {
                lines.removeAt(i);
                // The next line has moved to index i, so i must not advance.
                continue;
            }
            lines[i] = entry;
            written = true;
        }
        if (!trimmed.isEmpty())
            insertAt = i + 1;
        ++i;
    }
    if (!written)
        lines.insert(insertAt, entry);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool UrlSchemeRegistration::registerProgram(const QString& programPath)
{
    error_.clear();
    if (programPath.isEmpty() || hasControlCharacters(programPath)) {
        error_ = QStringLiteral("program path cannot be written into a desktop entry");
        return false;
    }
    // The entries come before the default, so that mimeapps.list is not pointed at a desktop file
    // that could not be written.
    if (!writeAtomically(desktopEntryPath(), desktopEntry(programPath).toUtf8(), &error_)
        || !writeAtomically(openerEntryPath(), openerEntry(programPath).toUtf8(), &error_))
        return false;

    QString existing;
    QFile current(mimeAppsPath());
    if (current.exists()) {
        // Going on with empty text here would replace the user's other defaults with this one
        // entry.
        if (!current.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read %1: %2").arg(mimeAppsPath(), current.errorString());
            return false;
        }
        existing = QString::fromUtf8(current.readAll());
        current.close();
    }
    return writeAtomically(mimeAppsPath(), withDefaultHandler(existing, QLatin1String(kDesktopFileName)).toUtf8(),
                           &error_);
}

}  // namespace zorva::host
