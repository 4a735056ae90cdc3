#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace zorva::engine {
class FileDialogsPlugin;
class UrlLauncherPlugin;
}  // namespace zorva::engine

namespace zorva {

// A name for a file the user keeps, taken from a server, a peer or a link: only its last path
// component, without control characters, never "." or ".."; `fallback` when nothing is left.
QString cleanSaveName(const QString& name, const QString& fallback = QStringLiteral("file"));
// Writes `bytes` (or the file `source`) to `target` through "<target>.part", renamed over `target`
// only once everything is written: a failure leaves an existing `target` as it was and no part file.
bool writeThroughPart(const QByteArray& bytes, const QString& target, QString* error = nullptr);
bool copyThroughPart(const QString& source, const QString& target, QString* error = nullptr);

// How the desktop shares, where a phone would open its share sheet: a text or a link goes onto the
// clipboard, a file is offered to "Save as…" (the system's save dialog) or to "Copy" (the file on
// the clipboard as a URI list, which file managers and other programs paste). Every outcome is
// said in the window's transient bar; a saved file's bar offers to show its folder. The folder of
// the last save is where the next save dialog starts. UI thread only.
class DesktopShare : public QObject {
    Q_OBJECT
public:
    struct Services {
        engine::FileDialogsPlugin* dialogs = nullptr;
        engine::UrlLauncherPlugin* launcher = nullptr;
        // The first folder a save dialog opens in; the user's downloads folder when empty.
        QString firstFolder;
    };

    explicit DesktopShare(Services services, QObject* parent = nullptr);

    // `text` onto the clipboard, then "Copied to clipboard" over the window of `anchor`.
    void shareText(const QWidget* anchor, const QString& text);
    // A small menu at `anchor` with "Save as…" and "Copy" for the local file `path`, saved under
    // `name` (its own file name when empty). Answers the menu, which deletes itself when closed.
    QMenu* shareFile(const QWidget* anchor, const QString& path, const QString& name = {});
    // Asks where to keep the local file `path` and copies it there; `done` gets the saved path, or
    // an empty text when the user cancelled or the copy failed (the bar has said why).
    void saveAs(const QWidget* anchor, const QString& path, const QString& name,
                std::function<void(QString)> done = {});
    // The file on the clipboard as a URI list, then "Copied to clipboard".
    void copyFile(const QWidget* anchor, const QString& path);
    // "Saved to <path>" with "Show in folder".
    void announceSaved(const QWidget* anchor, const QString& savedPath);
    // Opens the folder of `savedPath` in the file manager.
    bool showInFolder(const QString& savedPath);

    QString lastFolder() const;

private:
    void fail(const QWidget* anchor, const QString& error);

    Services services_;
    QString lastFolder_;
};

}  // namespace zorva
