/*
 * Checks how handed files are inspected, read whole and loaded as pictures, and how a refusal is
 * worded. One fixture builds real file system objects in a temporary folder, and one table pairs
 * each with its expected verdicts, so two data-driven tests share the rows and fetch the columns
 * they need. Time comes from a fake clock that moves only when a test moves it. The time limit
 * test also fills the global thread pool, which the process shares, so it has to empty the pool
 * again before it ends.
 */
#include "app/core/files/incoming_file_refusal.h"
#include "app/core/files/incoming_files.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/wait.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocalServer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

using namespace zorva;
using namespace zorva::testing;

// Lets the enum travel through addColumn and QFETCH. It has to stand at global scope, before the
// first addColumn that uses the type.
Q_DECLARE_METATYPE(zorva::IncomingFileProblem)

namespace {

// 4 * 1024^4 = 4398046511104 bytes of length, far past the 1 MiB limit used below. The LL suffix
// keeps the product in 64 bits. Where the file system cannot hold a file that long, resize fails
// and so does make().
constexpr qint64 kSparseSize = 4LL * 1024 * 1024 * 1024;

// What can be handed to the app as a file, made in the test's own temporary folder: a picture, a
// 4 GB sparse "picture" that takes no room, a FIFO nobody writes, a folder, a listening socket,
// links to /dev/zero, to the FIFO and to the picture, and a name that leads nowhere.
struct Handed {
    // Declared before the socket so that it is destroyed after it: the server closes first, then
    // the folder is removed with what is left in it.
    QTemporaryDir dir;
    QLocalServer socket;

    // Stops at the first step that fails and returns false. Tests must verify the result, because
    // a FIFO that was never made would be reported as missing instead of not regular.
    bool make()
    {
        // The system calls take bytes in the file system's encoding. The temporary array lives
        // until the call it is passed to has returned.
        const auto at = [this](const char* name) { return QFile::encodeName(dir.filePath(name)); };
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QFile sparse(dir.filePath("huge.png"));
        return dir.isValid() && picture.save(dir.filePath("photo.png")) && sparse.open(QIODevice::WriteOnly)
            && sparse.resize(kSparseSize) && ::mkfifo(at("fifo.png"), 0600) == 0 && QDir(dir.path()).mkdir("folder.png")
            && socket.listen(dir.filePath("socket.png")) && ::symlink("/dev/zero", at("zero.png")) == 0
            && ::symlink(at("fifo.png"), at("to-fifo.png")) == 0 && ::symlink(at("photo.png"), at("to-photo.png")) == 0;
    }
    // An absolute name passes through unchanged, so the "/dev/zero" row reaches the device itself
    // and not a file in the folder.
    QString path(const QString& name) const { return name.startsWith('/') ? name : dir.filePath(name); }
};

// "problem" is the verdict of inspection, "picture" whether loading yields an image. They are
// separate columns because the sparse file passes the first and fails the second.
void addHandedRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<IncomingFileProblem>("problem");
    QTest::addColumn<bool>("picture");
    QTest::newRow("picture") << "photo.png" << IncomingFileProblem::None << true;
    // A link is judged by what it leads to: this one is accepted like the picture, the links to
    // the FIFO and to /dev/zero are refused like their targets.
    QTest::newRow("link to a picture") << "to-photo.png" << IncomingFileProblem::None << true;
    // Taken as a file to send; never read whole to show it.
    QTest::newRow("4 GB sparse file") << "huge.png" << IncomingFileProblem::None << false;
    QTest::newRow("fifo") << "fifo.png" << IncomingFileProblem::NotRegular << false;
    QTest::newRow("link to a fifo") << "to-fifo.png" << IncomingFileProblem::NotRegular << false;
    QTest::newRow("link to /dev/zero") << "zero.png" << IncomingFileProblem::NotRegular << false;
    QTest::newRow("/dev/zero") << "/dev/zero" << IncomingFileProblem::NotRegular << false;
    QTest::newRow("folder") << "folder.png" << IncomingFileProblem::NotRegular << false;
    QTest::newRow("socket") << "socket.png" << IncomingFileProblem::NotRegular << false;
    // The fixture never makes this name.
    QTest::newRow("missing") << "gone.png" << IncomingFileProblem::Missing << false;
}

}  // namespace

class IncomingFilesTest : public QObject {
    Q_OBJECT

private slots:
    void onlyRegularFilesAreTaken_data() { addHandedRows(); }

    void onlyRegularFilesAreTaken()
    {
        QFETCH(QString, name);
        QFETCH(IncomingFileProblem, problem);
        Handed handed;
        QVERIFY(handed.make());
        FakeClock clock;
        // The clock is never advanced here, so the time limit plays no part in the verdict.
        const Outcome<std::vector<IncomingFile>> verdict = run(incoming_files::inspectAll({handed.path(name)}, clock));
        QVERIFY(verdict.done && verdict.value && verdict.value->size() == 1);
        QCOMPARE(verdict.value->front().problem, problem);
        // The path comes back as it was handed in, so a link keeps its own name and is not
        // replaced by its target.
        QCOMPARE(verdict.value->front().path, handed.path(name));
    }

    void picturesAreReadOnlyFromBoundedRegularFiles_data() { addHandedRows(); }

    void picturesAreReadOnlyFromBoundedRegularFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        Handed handed;
        QVERIFY(handed.make());
        const Outcome<QImage> read = run(incoming_files::loadPicture(handed.path(name), QSize(10, 10)));
        // A refused file still finishes with a value: the refusal is a null image, not an absent
        // result.
        QVERIFY(read.done && read.value);
        QCOMPARE(!read.value->isNull(), picture);
        // The 40 by 20 picture needs a factor of 10/40 = 0.25 to cover the width and 10/20 = 0.5
        // to cover the height. The larger one wins, giving 20 by 10. A null image has no such
        // size, so only pictures are measured.
        if (picture)
            QCOMPARE(read.value->size(), QSize(20, 10));  // scaled down to cover 10 by 10
    }

    void readingIsBoundedBySize()
    {
        Handed handed;
        QVERIFY(handed.make());
        FakeClock clock;
        const auto read = [&clock](const QString& path, qint64 limit) {
            return run(incoming_files::readAll(path, limit, clock)).value.value();
        };
        const incoming_files::ReadFile photo = read(handed.path("photo.png"), 1024 * 1024);
        QCOMPARE(photo.problem, IncomingFileProblem::None);
        // A PNG file starts with the byte 0x89 and the letters PNG, so this shows that the content
        // was read from its beginning.
        QVERIFY(photo.bytes && photo.bytes->startsWith("\x89PNG"));
        const incoming_files::ReadFile huge = read(handed.path("huge.png"), 1024 * 1024);
        QCOMPARE(huge.problem, IncomingFileProblem::TooLarge);
        // A refusal carries no bytes at all, not the first part of the file up to the limit.
        QVERIFY(!huge.bytes);
        const incoming_files::ReadFile fifo = read(handed.path("fifo.png"), 1024 * 1024);
        QCOMPARE(fifo.problem, IncomingFileProblem::NotRegular);
        // The same file passes inspectAll in the table above. Here a limit of 1024 bytes is given,
        // and the size alone refuses it.
        QCOMPARE(incoming_files::inspect(handed.path("huge.png"), 1024).problem, IncomingFileProblem::TooLarge);
    }

    // Occupies the whole pool so that the inspection cannot run, then moves the clock to one
    // millisecond before the limit and onto it, to pin down the exact moment of giving up.
    void aFileSystemThatDoesNotAnswerIsWaitedForAtMostTheLimit()
    {
        Handed handed;
        QVERIFY(handed.make());
        // Every worker held, as by a disk that does not answer.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        // Starts with no permits, so each worker blocks in acquire() until the end of the test.
        QSemaphore release;
        for (int i = 0; i < workers; ++i)
            pool->start([&release] { release.acquire(); });
        FakeClock clock;
        Outcome<std::vector<IncomingFile>> verdict;
        // Started without waiting for its end, since the clock has to be moved while the
        // inspection is pending.
        start(incoming_files::inspectAll({handed.path("photo.png")}, clock), verdict);
        QVERIFY(!verdict.done);
        clock.advance(incoming_files::kTimeLimit - std::chrono::milliseconds(1));
        // Gives anything the clock set off a chance to arrive; without it the next check could
        // pass merely because an event was still queued.
        QCoreApplication::processEvents();
        QVERIFY(!verdict.done);
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(waitFor(verdict));
        QCOMPARE(verdict.value->front().problem, IncomingFileProblem::TimedOut);
        // One permit for each held worker. The wait that follows is needed because the pool's
        // tasks refer to the semaphore, a local of this function.
        release.release(workers);
        pool->waitForDone();
    }

    void refusalSaysWhyInTheReadersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<IncomingFileProblem>("problem");
        QTest::addColumn<QString>("text");
        // U+2068 and U+2069 isolate the file name, so its writing direction cannot affect the
        // sentence around it.
        QTest::newRow("not regular, en")
            << "en" << IncomingFileProblem::NotRegular
            << "\u2068fifo.png\u2069 is not a regular file: folders, pipes and devices cannot be opened here.";
        QTest::newRow("too large, ru") << "ru" << IncomingFileProblem::TooLarge
                                       << QString::fromUtf8(
                                              "\u2068fifo.png\u2069 слишком большой, чтобы открыть его здесь.");
        QTest::newRow("missing, en") << "en" << IncomingFileProblem::Missing << "\u2068fifo.png\u2069 cannot be read.";
        QTest::newRow("timed out, en") << "en" << IncomingFileProblem::TimedOut
                                       << "\u2068fifo.png\u2069 did not open in time: its disk does not answer.";
        // An accepted file has no refusal, and the text is empty whatever the language.
        QTest::newRow("taken") << "ar" << IncomingFileProblem::None << QString();
    }

    void refusalSaysWhyInTheReadersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(IncomingFileProblem, problem);
        QFETCH(QString, text);
        const std::unique_ptr<AppLocalizations> t = lookupAppLocalizations(language);
        // Of the path "/tmp/x/fifo.png" only the last part appears in the expected sentences.
        QCOMPARE(incomingFileRefusal(*t, IncomingFile{"/tmp/x/fifo.png", 0, problem}), text);
    }

    void aHostileNameCannotReorderTheRefusal()
    {
        const std::unique_ptr<AppLocalizations> t = lookupAppLocalizations(u"en");
        // U+202E makes what follows display from right to left: "gnp.exe" would read "exe.png",
        // and the program would look like a picture named "invoiceexe.png".
        const QString name = QString::fromUtf8("invoice\u202Egnp.exe");
        const QString shown = incomingFilesRefusal(*t,
                                                   {IncomingFile{"/a/ok.png", 1, IncomingFileProblem::None},
                                                    {"/a/" + name, 0, IncomingFileProblem::NotRegular}});
        // Only the refused file, its override gone: the sentence reads as written.
        QCOMPARE(
            shown,
            QStringLiteral("\u2068invoicegnp.exe\u2069 is not a regular file: folders, pipes and devices cannot be "
                           "opened here."));
    }
};

QTEST_MAIN(IncomingFilesTest)
#include "incoming_files_test.moc"
