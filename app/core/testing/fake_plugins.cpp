#include "app/core/testing/fake_plugins.h"

#include <QMetaObject>

namespace zorva::testing {

void FakeSecureStoragePlugin::answer(QObject* context, engine::CredentialCallback done, engine::CredentialResult result)
{
    ++calls_;
    if (mode_ == Mode::Silent)
        return;
    if (mode_ == Mode::Failing)
        result = engine::CredentialResult{false, false, {}, QStringLiteral("no credential service")};
    // Answer from the event loop, as a real store does.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void FakeSecureStoragePlugin::read(const QString& name, QObject* context, engine::CredentialCallback done)
{
    const auto it = entries_.constFind(name);
    answer(context, std::move(done),
           it == entries_.cend() ? engine::CredentialResult{true, false, {}, {}}
                                 : engine::CredentialResult{true, true, *it, {}});
}

void FakeSecureStoragePlugin::write(const QString& name, const QString& value, QObject* context,
                                    engine::CredentialCallback done)
{
    if (mode_ == Mode::Available)
        entries_.insert(name, value);
    answer(context, std::move(done), engine::CredentialResult{true, true, {}, {}});
}

void FakeSecureStoragePlugin::remove(const QString& name, QObject* context, engine::CredentialCallback done)
{
    if (mode_ == Mode::Available)
        entries_.remove(name);
    answer(context, std::move(done), engine::CredentialResult{true, false, {}, {}});
}

}  // namespace zorva::testing
