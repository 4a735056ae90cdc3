// Seeds the secure store of a (fresh) home for manual and benchmark runs of the program:
//
//   HOME=... XDG_DATA_HOME=... build/seed_secure_store refresh_token=r pin_enabled=true ...
//   HOME=... XDG_DATA_HOME=... build/seed_secure_store ?oauth_pending_v1      (prints the value)
//
// Without a reachable credential store the program falls back to the key file beside the box; this
// tool writes such a key file first, so the program opens the seeded box.

#include "app/core/platform/secure_storage_desktop.h"
#include "app/core/storage/box/box_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

using namespace zorva;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program's own name, so that both find the same application directory.
    QCoreApplication::setApplicationName(QStringLiteral("zorvadesk"));
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(directory);
    QFile keyFile(directory + QLatin1Char('/') + QString::fromLatin1(SecureStorageDesktop::kKeyFileName));
    if (!keyFile.exists()) {
        QByteArray key(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
        if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(key.toBase64()) < 0) {
            std::fprintf(stderr, "seed_secure_store: cannot write %s\n", qPrintable(keyFile.fileName()));
            return 1;
        }
        keyFile.close();
        keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    SecureStorageDesktop storage(nullptr);
    QCoro::waitFor(storage.initialize());
    for (int i = 1; i < argc; ++i) {
        const QString pair = QString::fromLocal8Bit(argv[i]);
        if (pair.startsWith(QLatin1Char('?'))) {
            const std::optional<QString> value = QCoro::waitFor(storage.read(pair.mid(1)));
            std::printf("%s=%s\n", qPrintable(pair.mid(1)), value ? qPrintable(*value) : "<none>");
            continue;
        }
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "seed_secure_store: expected key=value, got %s\n", argv[i]);
            return 1;
        }
        QCoro::waitFor(storage.write(pair.left(eq), pair.mid(eq + 1)));
    }
    std::printf("seeded %d values in %s\n", argc - 1, qPrintable(directory));
    return 0;
}
