#include "engine/plugins/secure_storage/secure_storage_plugin.h"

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
    case QKeychain::EntryNotFound:
        result.ok = true;
        break;
    default:
        result.error = job.errorString().isEmpty() ? QStringLiteral("credential store error %1").arg(job.error())
                                                   : job.errorString();
        break;
    }
    return result;
}

template <typename Job>
void run(Job* job, QObject* context, CredentialCallback done, bool readsValue)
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

void FakeSecureStoragePlugin::answer(QObject* context, CredentialCallback done, CredentialResult result)
{
    ++calls_;
    if (mode_ == Mode::Silent)
        return;
    if (mode_ == Mode::Failing)
        result = CredentialResult{false, false, {}, QStringLiteral("no credential service")};
    // Answer from the event loop, as a real store does.
    QMetaObject::invokeMethod(context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void FakeSecureStoragePlugin::read(const QString& name, QObject* context, CredentialCallback done)
{
    const auto it = entries_.constFind(name);
    answer(context, std::move(done),
           it == entries_.cend() ? CredentialResult{true, false, {}, {}} : CredentialResult{true, true, *it, {}});
}

void FakeSecureStoragePlugin::write(const QString& name, const QString& value, QObject* context,
                                    CredentialCallback done)
{
    if (mode_ == Mode::Available)
        entries_.insert(name, value);
    answer(context, std::move(done), CredentialResult{true, true, {}, {}});
}

void FakeSecureStoragePlugin::remove(const QString& name, QObject* context, CredentialCallback done)
{
    if (mode_ == Mode::Available)
        entries_.remove(name);
    answer(context, std::move(done), CredentialResult{true, false, {}, {}});
}

void registerSecureStoragePlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<KeychainSecureStoragePlugin>());
}

}  // namespace zorva::engine
