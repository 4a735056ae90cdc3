#pragma once

#include <QString>
#include <QStringList>

namespace zorva::host {

// Registers the program as the user's handler of "zorvaid" links on a freedesktop system: a
// hidden desktop entry in $XDG_DATA_HOME/applications and the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list. Beside it a visible entry offers the program in "Open with" for
// the files a chat can send (it is made the default for none of them); files opened that way reach
// the running program, which asks which chat they go to. Runs on every start; every file is
// replaced atomically, and the other lines of mimeapps.list are kept.
class UrlSchemeRegistration {
public:
    static constexpr const char* kMimeType = "x-scheme-handler/zorvaid";
    static constexpr const char* kDesktopFileName = "zorvadesk-zorvaid.desktop";
    static constexpr const char* kOpenerFileName = "zorvadesk.desktop";

    // Data and config homes from XDG_DATA_HOME / XDG_CONFIG_HOME, falling back to ~/.local/share and
    // ~/.config when unset or not absolute.
    static UrlSchemeRegistration fromEnvironment();
    UrlSchemeRegistration(QString dataHome, QString configHome);

    // False with errorString() set when a file cannot be written.
    bool registerProgram(const QString& programPath);
    const QString& errorString() const { return error_; }

    QString desktopEntryPath() const;
    QString mimeAppsPath() const;
    QString openerEntryPath() const;

    // The program path as one argument of a desktop entry's Exec key.
    static QString execArgument(const QString& programPath);
    static QString desktopEntry(const QString& programPath);
    // The visible entry that takes files (%F) of the types in sendableTypes().
    static QString openerEntry(const QString& programPath);
    static QStringList sendableTypes();
    // `existing` mimeapps.list text with the scheme's default set to `desktopFile` under
    // [Default Applications]; every other line is kept.
    static QString withDefaultHandler(const QString& existing, const QString& desktopFile);

private:
    QString dataHome_;
    QString configHome_;
    QString error_;
};

}  // namespace zorva::host
