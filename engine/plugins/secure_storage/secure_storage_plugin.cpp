#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include "engine/plugins/secure_storage/secret_service_probe.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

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

}  // namespace

void SecureStoragePlugin::probe(QObject*, ReachCallback done) { done({}); }

KeychainSecureStoragePlugin::KeychainSecureStoragePlugin(QString service) : service_(std::move(service)) {}

void KeychainSecureStoragePlugin::read(const QString& name, QObject* context, CredentialCallback done)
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
    probeSecretService(QProcessEnvironment::systemEnvironment(), context, std::move(done));
#else
    SecureStoragePlugin::probe(context, std::move(done));
#endif
}

void registerSecureStoragePlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<KeychainSecureStoragePlugin>());
}

}  // namespace zorva::engine
