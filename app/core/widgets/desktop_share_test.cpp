#include "app/core/widgets/desktop_share.h"

#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorva;

namespace {

// The system's save dialog as a user answers it: the path they pick, or a cancel.
struct PickingSaveDialog final : engine::FileDialogsPlugin {
    // Empty means the user cancelled: saveFile() then hands back an empty list instead of a list
    // with one path.
    QString answer;
    QList<engine::FileDialogOptions> asked;
    void openFiles(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
    void saveFile(const engine::FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        // Recorded before `done` runs, so the options can be inspected even when the answer is a
        // cancel.
        asked << options;
        done(answer.isEmpty() ? QStringList() : QStringList{answer});
    }
    void chooseDirectory(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
};

struct FolderLauncher final : engine::UrlLauncherPlugin {
    QList<QUrl> launched;
    bool canLaunch(const QUrl& url) const override { return url.isValid(); }
    bool launch(const QUrl& url) override
    {
        // The URL is only noted and success reported; no file manager opens during a test run.
        launched << url;
        return true;
    }
};

QByteArray readBack(const QString& path)
{
    // The marker text keeps a file that cannot be opened apart from one that is empty, which would
    // read back as no bytes.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    // The file closes when `file` goes out of scope, so the bytes are flushed before the caller
    // goes on to copy or replace it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a data-driven one
// around each of its rows.
class DesktopShareTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 400);
        ThemeController::attach(window_.get(), ThemeMode::Light);
        (new LocalizationScope(window_.get()))->setLocale(QStringLiteral("en"));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QVERIFY(dir_.isValid());
        // The share gets plain pointers to the two plugins, so they have to outlive it. The
        // temporary folder is passed as the first folder, which the save tests expect to see as
        // the dialog's starting point.
        share_ = std::make_unique<DesktopShare>(DesktopShare::Services{&dialog_, &launcher_, dir_.path()});
        // The plugins are shared by all tests, so their records are emptied here. `answer` is not
        // reset: a test that saves sets its own first.
        dialog_.asked.clear();
        launcher_.launched.clear();
    }
    void cleanup()
    {
        share_.reset();
        window_.reset();
    }

    void savedNamesKeepOnlyAPlainName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plain") << "report 2024.pdf"
                               << "report 2024.pdf";
        // The folders go, but the leading dot stays: a hidden file's name is still a plain name.
        QTest::newRow("unix path") << "../../.bashrc"
                                   << ".bashrc";
        // Backslashes count as separators too, whatever system the test runs on.
        QTest::newRow("windows path") << "C:\\Users\\x\\evil.exe"
                                      << "evil.exe";
        // The newline, the tab and the byte 0x01 are dropped rather than replaced. The hex escape
        // ends at the dot, which is not a hex digit.
        QTest::newRow("control characters") << QString("a\nb\tc\x01.txt") << "abc.txt";
        // U+202E makes the text after it display from right to left, so the raw name would look
        // like "invoicehs.pdf" although it ends in ".sh". The escape takes exactly four digits;
        // the "f" after it belongs to the name.
        QTest::newRow("direction override") << QString::fromUtf8("invoice\u202Efdp.sh") << "invoicefdp.sh";
        QTest::newRow("dot dot") << ".."
                                 << "file";
        // Nothing follows the last slash, so the default fallback is used, as it is for "..".
        QTest::newRow("empty after a slash") << "folder/"
                                             << "file";
    }
    void savedNamesKeepOnlyAPlainName()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QCOMPARE(cleanSaveName(name), saved);
    }

    // The file is complete under the part name before it replaces anything, so a failed save
    // leaves the earlier file whole and no part file behind.
    void aFailedSaveLeavesTheExistingFileAsItWas()
    {
        const QString target = dir_.filePath("kept.txt");
        QVERIFY(putFile(target, "old"));
        QString error;
        // The source does not exist, so the copy has to fail without touching the "old" bytes in
        // the target.
        QVERIFY(!copyThroughPart(dir_.filePath("no-such-source"), target, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readBack(target), QByteArray("old"));
        QVERIFY(!QFile::exists(target + ".part"));

        // A target that cannot be replaced (a folder with something in it): the rename fails.
        const QString folder = dir_.filePath("folder");
        QVERIFY(QDir().mkpath(folder + "/inside"));
        QVERIFY(!writeThroughPart("new", folder, &error));
        QVERIFY(QFileInfo(folder + "/inside").isDir());
        QVERIFY(!QFile::exists(folder + ".part"));

        // The same target again, now with a write that can finish: "old" is replaced and the part
        // name is gone.
        QVERIFY(writeThroughPart("new", target, &error));
        QCOMPARE(readBack(target), QByteArray("new"));
        QVERIFY(!QFile::exists(target + ".part"));
    }

    void saveAsCopiesWhereTheUserSaysAndOffersTheFolder()
    {
        const QString source = dir_.filePath("source.bin");
        QVERIFY(putFile(source, "recording bytes"));
        QVERIFY(QDir().mkpath(dir_.filePath("chosen")));
        dialog_.answer = dir_.filePath("chosen/meeting.ogg");
        QString saved;
        // The suggested name is cleaned on the way to the dialog: "../meeting\n.ogg" loses its
        // folder and its newline and arrives as "meeting.ogg".
        share_->saveAs(window_.get(), source, "../meeting\n.ogg", [&saved](QString path) { saved = path; });
        QCOMPARE(saved, dialog_.answer);
        QCOMPARE(readBack(saved), QByteArray("recording bytes"));
        QCOMPARE(dialog_.asked.size(), 1);
        // Nothing has been saved yet, so the dialog starts in the first folder given to the share.
        QCOMPARE(dialog_.asked.first().initialDirectory, dir_.path());
        QCOMPARE(dialog_.asked.first().suggestedName, QString("meeting.ogg"));

        TransientBar* bar = TransientBar::current(window_.get());
        QVERIFY(bar);
        // The path sits between directional isolates, which keep its characters from being
        // reordered together with the text around it.
        QCOMPARE(bar->text(),
                 QString("Saved to ") + QChar(kLeftToRightIsolate) + saved + QChar(kPopDirectionalIsolate));
        QCOMPARE(bar->actionLabel(), QString("Show in folder"));
        bar->triggerAction();
        // The launcher receives the folder that holds the file, not the file itself.
        QCOMPARE(launcher_.launched, QList<QUrl>{QUrl::fromLocalFile(dir_.filePath("chosen"))});

        // The next save starts where this one went; a cancel writes nothing and says nothing new.
        dialog_.answer.clear();
        // A value that is neither a path nor empty shows that `done` really ran with an empty text
        // on cancel.
        saved = "unset";
        share_->saveAs(window_.get(), source, "again.ogg", [&saved](QString path) { saved = path; });
        QCOMPARE(dialog_.asked.last().initialDirectory, dir_.filePath("chosen"));
        QCOMPARE(saved, QString());
    }

    void aSaveThatFailsSaysSo()
    {
        // Both ends are bad: the source is missing and the target's folder was never made.
        dialog_.answer = dir_.filePath("no-folder/here.txt");
        QString saved = "unset";
        share_->saveAs(window_.get(), dir_.filePath("missing"), "here.txt", [&saved](QString path) { saved = path; });
        QCOMPARE(saved, QString());
        TransientBar* bar = TransientBar::current(window_.get());
        QVERIFY(bar);
        QVERIFY2(bar->text().startsWith("Saving error: "), qPrintable(bar->text()));
        // A failed save does not move the starting folder; it is still the first folder.
        QCOMPARE(share_->lastFolder(), dir_.path());
    }

    void aTextGoesOntoTheClipboard()
    {
        share_->shareText(window_.get(), "https://zorva.example/meet/abc");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://zorva.example/meet/abc"));
        TransientBar* bar = TransientBar::current(window_.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("Copied to clipboard"));
    }

    void aFileIsOfferedToSaveOrCopy()
    {
        const QString source = dir_.filePath("photo.png");
        QVERIFY(putFile(source, "png"));
        QMenu* menu = share_->shareFile(window_.get(), source, "Holiday.png");
        QVERIFY(menu);
        QStringList labels;
        for (QAction* action : menu->actions())
            labels << action->text();
        QCOMPARE(labels, (QStringList{"Save as…", "Copy"}));

        // The actions are found by object name, not by label, so those names must stay as they
        // are. trigger() does not close the menu, which lets both actions be tried on one menu.
        menu->findChild<QAction*>("copy")->trigger();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasUrls());
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(source)});
        QCOMPARE(TransientBar::current(window_.get())->text(), QString("Copied to clipboard"));

        dialog_.answer = dir_.filePath("saved.png");
        menu->findChild<QAction*>("saveAs")->trigger();
        // The name passed to shareFile() wins over the file's own "photo.png".
        QCOMPARE(dialog_.asked.last().suggestedName, QString("Holiday.png"));
        QCOMPARE(readBack(dialog_.answer), QByteArray("png"));
        menu->close();
    }

private:
    QTemporaryDir dir_;
    PickingSaveDialog dialog_;
    FolderLauncher launcher_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<DesktopShare> share_;
};

// Widgets, menus and the clipboard need a full application object, so the variant without a GUI
// would not do here.
QTEST_MAIN(DesktopShareTest)
#include "desktop_share_test.moc"
