#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include "engine/plugins/secure_storage/secret_service_probe.h"
#include "engine/plugins/secure_storage/secret_service_reader.h"

#include <qt6keychain/keychain.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace zorva::engine {

namespace {

CredentialResult resultOf(const QKeychain::Job& job)
{
    CredentialResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.ok = true;
        result.found = true;
        break;
    case QKeychain::EntryNotFound: result.ok = true; break;
    default:
        result.error = job.errorString().isEmpty() ? QStringLiteral("credential store error %1").arg(job.error())
                                                   : job.errorString();
        break;
    }
    return result;
}

template <typename Job> void run(Job* job, QObject* context, CredentialCallback done, bool readsValue)
{
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done), readsValue](QKeychain::Job* finished) {
                         CredentialResult result = resultOf(*finished);
                         if (readsValue && result.found)
                             result.value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
                         done(result);
                     });
    job->start();
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// QtKeychain keeps its entries in the Secret Service only through libsecret, which it loads when
// it is installed; without it they are in KWallet or the old GNOME Keyring interface, and a read
// of the Secret Service would miss the entry the program has.
bool libsecretInstalled()
{
    QStringList folders = qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib",
                               "/lib/x86_64-linux-gnu", "/lib/aarch64-linux-gnu", "/lib64", "/lib", "/usr/local/lib"})
        folders.append(QString::fromLatin1(folder));
    return std::any_of(folders.cbegin(), folders.cend(), [](const QString& folder) {
        return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("libsecret-1.so.0")));
    });
}
#endif

}  // namespace

void SecureStoragePlugin::probe(QObject*, ReachCallback done) { done({}); }

KeychainSecureStoragePlugin::KeychainSecureStoragePlugin(QString service) : service_(std::move(service)) {}

void KeychainSecureStoragePlugin::read(const QString& name, QObject* context, CredentialCallback done)
{
    if (secretServiceAddress_.isEmpty())
        return readThroughKeychain(name, context, std::move(done));
    // Anything but the entry found (none yet, locked, stored otherwise) goes to QtKeychain, which
    // knows every way it has kept one.
    QPointer<QObject> guard(context);
    readSecretServiceText(secretServiceAddress_, service_, name, context,
                          [this, name, guard, done = std::move(done)](const CredentialResult& result) {
                              if (result.found)
                                  return done(result);
                              if (guard)
                                  readThroughKeychain(name, guard.data(), done);
                          });
}

void KeychainSecureStoragePlugin::readThroughKeychain(const QString& name, QObject* context, CredentialCallback done)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(name);
    run(job, context, std::move(done), true);
}

void KeychainSecureStoragePlugin::write(const QString& name, const QString& value, QObject* context,
                                        CredentialCallback done)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(name);
    job->setTextData(value);
    run(job, context, std::move(done), false);
}

void KeychainSecureStoragePlugin::remove(const QString& name, QObject* context, CredentialCallback done)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(name);
    run(job, context, std::move(done), false);
}

void KeychainSecureStoragePlugin::probe(QObject* context, ReachCallback done)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // QtKeychain reaches the store over the session bus; without one, D-Bus would first try to
    // launch a bus and the read would wait for nothing.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    probeSecretService(env, context, [this, env, done = std::move(done)](const CredentialStoreReach& reach) {
        secretServiceAddress_ =
            reach.secretServiceUnlocked && libsecretInstalled() ? sessionBusAddress(env) : QString();
        done(reach);
    });
#else
    SecureStoragePlugin::probe(context, std::move(done));
#endif
}

void registerSecureStoragePlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<KeychainSecureStoragePlugin>());
}

}  // namespace zorva::engine
