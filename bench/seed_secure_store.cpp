// Seeds the secure store of a (fresh) home for manual and benchmark runs of the program:
//
//   HOME=... XDG_DATA_HOME=... build/seed_secure_store refresh_token=r pin_enabled=true ...
//   HOME=... XDG_DATA_HOME=... build/seed_secure_store ?oauth_pending_v1      (prints the value)
//   DBUS_SESSION_BUS_ADDRESS=... build/seed_secure_store --keyring refresh_token=r ...
//
// Without a reachable credential store the program falls back to the key file beside the box; this
// tool writes such a key file first, so the program opens the seeded box. With --keyring the box's
// key goes where the program keeps it in a desktop session: the credential store on the session bus.

#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/utils/clock.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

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
    const bool keyring = argc > 1 && qstrcmp(argv[1], "--keyring") == 0;
    QFile keyFile(directory + QLatin1Char('/') + QString::fromLatin1(SecureStorageDesktop::kKeyFileName));
    if (!keyring && !keyFile.exists()) {
        QByteArray key(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
        if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(key.toBase64()) < 0) {
            std::fprintf(stderr, "seed_secure_store: cannot write %s\n", qPrintable(keyFile.fileName()));
            return 1;
        }
        keyFile.close();
        keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    BoxStore boxes;
    engine::KeychainSecureStoragePlugin credentials;
    SecureStorageDesktop storage(boxes, keyring ? &credentials : nullptr, Clock::system());
    QCoro::waitFor(storage.initialize());
    if (keyring && storage.keySource() != SecureStorageDesktop::KeySource::CredentialStore
        && storage.keySource() != SecureStorageDesktop::KeySource::NewInCredentialStore) {
        std::fprintf(stderr, "seed_secure_store: the credential store did not take the key\n");
        return 1;
    }
    for (int i = keyring ? 2 : 1; i < argc; ++i) {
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
    std::printf("seeded %d values in %s%s\n", argc - (keyring ? 2 : 1), qPrintable(directory),
                keyring ? ", the key in the credential store" : "");
    return 0;
}
