/*
 * Hands text and files to the clipboard, to a save dialog or to the system's file manager.
 * shareFile() offers a menu whose actions lead to saveAs() and copyFile(); a successful save
 * remembers its folder and shows a notice whose button calls showInFolder(). Files are first
 * written under a sibling .part name and then renamed over the target. The dialog, the menu and
 * the notice answer later, so their callbacks hold guarded pointers and check them before use.
 */
#include "app/core/widgets/desktop_share.h"

#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcShare, "zorva.share")

QWidget* writable(const QWidget* anchor) { return const_cast<QWidget*>(anchor); }

// The whole write happens under the part name; only a complete file replaces the target.
bool finishPart(QFile& part, const QString& target, QString* error)
{
    // Callers pass errorString() as a finished string, so closing and removing the part file
    // cannot overwrite the reason. It returns false so that a failing step can report, tidy up and
    // return in one statement.
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        part.close();
        part.remove();
        return false;
    };
    // Buffered bytes may reach the disk only now, so a full disk can still show here. close()
    // returns nothing that could be checked.
    if (!part.flush())
        return refuse(part.errorString());
    part.close();
    // On POSIX systems this replaces an existing target in one step, where QFile::rename would
    // refuse. It takes raw bytes, hence the encoded names.
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return refuse(QStringLiteral("cannot rename the finished file to %1").arg(target));
    return true;
}

}  // namespace

// Reduces a proposed name to a single path component: both "a/b.txt" and "a\b.txt" become "b.txt".
// The fallback is returned as given, without cleaning.
QString cleanSaveName(const QString& name, const QString& fallback)
{
    QString last = name;
    const qsizetype slash = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        last = last.mid(slash + 1);
    QString clean;
    for (QChar c : last)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean += c;
    clean = clean.trimmed();
    // Also covers a name that ends in a slash, since nothing is left after it.
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return fallback;
    return clean;
}

bool writeThroughPart(const QByteArray& bytes, const QString& target, QString* error)
{
    // Sitting next to the target keeps both names in one folder, so the rename need not cross file
    // systems. Truncating discards what an interrupted earlier attempt left behind.
    QFile part(target + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = part.errorString();
        return false;
    }
    // A short write counts as a failure just like -1, and the reason is read before close() can
    // reset it.
    if (part.write(bytes) != bytes.size()) {
        if (error)
            *error = part.errorString();
        part.close();
        part.remove();
        return false;
    }
    return finishPart(part, target, error);
}

bool copyThroughPart(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    // The source is opened first, so a missing one leaves no part file behind.
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QFile part(target + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = part.errorString();
        return false;
    }
    while (!in.atEnd()) {
        // Reads at most 1 MiB at a time, so memory use does not grow with the file.
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk is an error only if the file says so; otherwise zero bytes are written,
        // which matches its size, and the loop goes on to test for the end.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            if (error)
                *error = in.errorString();
            part.close();
            part.remove();
            return false;
        }
        if (part.write(chunk) != chunk.size()) {
            if (error)
                *error = part.errorString();
            part.close();
            part.remove();
            return false;
        }
    }
    return finishPart(part, target, error);
}

DesktopShare::DesktopShare(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

// The folder of the last successful save wins, then the configured first folder, then Downloads if
// it exists, and finally the home folder.
QString DesktopShare::lastFolder() const
{
    if (!lastFolder_.isEmpty())
        return lastFolder_;
    if (!services_.firstFolder.isEmpty())
        return services_.firstFolder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() || !QFileInfo(downloads).isDir() ? QDir::homePath() : downloads;
}

// The text is copied even when there is no anchor or translation to show the notice with.
void DesktopShare::shareText(const QWidget* anchor, const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    if (const AppLocalizations* t = AppLocalizations::of(anchor); t && anchor)
        TransientBar::show(writable(anchor), t->copiedToClipboard(), &AppColorsExtension::primary);
}

QMenu* DesktopShare::shareFile(const QWidget* anchor, const QString& path, const QString& name)
{
    const AppLocalizations* t = AppLocalizations::of(anchor);
    if (!anchor || !t)
        return nullptr;
    auto* menu = new QMenu(writable(anchor));
    menu->setObjectName(QStringLiteral("desktopShareMenu"));
    // The menu deletes itself when closed, so the returned pointer must not be kept beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<const QWidget> at(anchor);
    const QString saveName = name.isEmpty() ? QFileInfo(path).fileName() : name;
    QAction* save = menu->addAction(t->fileShareSaveAs());
    save->setObjectName(QStringLiteral("saveAs"));
    // Path and name are captured by value because popup() returns at once and the action fires
    // later. With this object as context, the connection ends when it is destroyed.
    connect(save, &QAction::triggered, this, [this, at, path, saveName] {
        if (at)
            saveAs(at, path, saveName);
    });
    QAction* copy = menu->addAction(t->chatCopy());
    copy->setObjectName(QStringLiteral("copy"));
    connect(copy, &QAction::triggered, this, [this, at, path] {
        if (at)
            copyFile(at, path);
    });
    // At the pointer when it is over the anchor (the click that asked), else under the anchor.
    const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QPoint pointer = QCursor::pos();
    const bool pointed = anchor->isVisible() && area.contains(pointer);
    // A hidden anchor has no visible edge to hang the menu from, so the pointer is used then as
    // well.
    menu->popup(pointed || !anchor->isVisible() ? pointer : area.bottomLeft());
    return menu;
}

void DesktopShare::saveAs(const QWidget* anchor, const QString& path, const QString& name,
                          std::function<void(QString)> done)
{
    // Holds its own copy of the callback, which has to outlast this call. It receives the saved
    // path, or an empty string when there is no dialog, the user cancels or the copy fails.
    const auto finish = [done](const QString& saved) {
        if (done)
            done(saved);
    };
    if (!services_.dialogs) {
        fail(anchor, QStringLiteral("no file dialog"));
        finish({});
        return;
    }
    engine::FileDialogOptions options;
    if (const AppLocalizations* t = AppLocalizations::of(anchor))
        options.title = t->fileShareSaveAs();
    options.initialDirectory = lastFolder();
    options.suggestedName = cleanSaveName(name);
    QPointer<const QWidget> at(anchor);
    QPointer<DesktopShare> self(this);
    services_.dialogs->saveFile(options, [self, at, path, finish](QStringList chosen) {
        // Tests the guarded pointer before any member is touched; the caller still gets its empty
        // answer if this object is gone.
        if (!self || chosen.isEmpty() || chosen.first().isEmpty()) {
            finish({});
            return;
        }
        const QString target = QFileInfo(chosen.first()).absoluteFilePath();
        QString error;
        if (!copyThroughPart(path, target, &error)) {
            qCWarning(lcShare).noquote() << "[saveAs] error=" + error;
            self->fail(at, error);
            finish({});
            return;
        }
        // Set only after a successful copy, so a folder that failed does not become the next
        // starting point.
        self->lastFolder_ = QFileInfo(target).absolutePath();
        self->announceSaved(at, target);
        finish(target);
    });
}

void DesktopShare::copyFile(const QWidget* anchor, const QString& path)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        // Offers a reference to the file, not its contents, so the file has to exist still when
        // pasted. The path is made absolute because another program has a different working
        // directory.
        data->setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
        // The clipboard takes ownership of the data object.
        clipboard->setMimeData(data);
    }
    if (const AppLocalizations* t = AppLocalizations::of(anchor); t && anchor)
        TransientBar::show(writable(anchor), t->copiedToClipboard(), &AppColorsExtension::primary);
}

void DesktopShare::announceSaved(const QWidget* anchor, const QString& savedPath)
{
    const AppLocalizations* t = AppLocalizations::of(anchor);
    if (!t || !anchor)
        return;
    TransientBar::Options options;
    options.duration = std::chrono::seconds(6);
    // The notice may outlast this object, so its button tests the pointer when clicked.
    QPointer<DesktopShare> self(this);
    options.action = TransientBar::Action{t->showInFolder(), [self, savedPath] {
                                              if (self)
                                                  self->showInFolder(savedPath);
                                          }};
    // A path reads left to right in every language: isolated, a right-to-left sentence does not
    // move its leading slash to the end.
    const QString path =
        QChar(kLeftToRightIsolate) + QDir::toNativeSeparators(savedPath) + QChar(kPopDirectionalIsolate);
    TransientBar::show(writable(anchor), t->fileSavedTo(path), &AppColorsExtension::primary, options);
}

bool DesktopShare::showInFolder(const QString& savedPath)
{
    // Opens the containing folder without selecting the file: /home/a/x.pdf leads to /home/a.
    // Without a launcher the answer is false.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(savedPath).absolutePath());
    return services_.launcher && services_.launcher->launch(folder);
}

// Without an anchor or translations nothing is shown, so saveAs() logs a copy error before calling
// this.
void DesktopShare::fail(const QWidget* anchor, const QString& error)
{
    const AppLocalizations* t = AppLocalizations::of(anchor);
    if (!t || !anchor)
        return;
    TransientBar::show(writable(anchor), t->chatSavingError() + QStringLiteral(": ") + error,
                       &AppColorsExtension::error);
}

}  // namespace zorva
