/*
 * Plays a credential store over a map in memory. read, write and remove work out their result and
 * pass it to answer, which counts the call and then drops, fails, holds or delivers it according
 * to the mode. probe bypasses the mode and the count.
 */
#include "app/core/testing/fake_plugins.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace zorva::testing {

void FakeSecureStoragePlugin::answer(QObject* context, engine::CredentialCallback done, engine::CredentialResult result)
{
    ++calls_;
    if (mode_ == Mode::Silent)
        return;
    if (mode_ == Mode::Failing)
        result = engine::CredentialResult{false, false, {}, QStringLiteral("no credential service")};
    // A held answer can outlive the object that asked for it; an answer to a destroyed context is
    // dropped.
    QPointer<QObject> alive(context);
    auto give = [alive, done = std::move(done), result] {
        // Answer from the event loop, as a real store does.
        if (alive)
            QMetaObject::invokeMethod(
                alive.data(), [done, result] { done(result); }, Qt::QueuedConnection);
    };
    if (mode_ == Mode::Held)
        held_.append(std::move(give));
    else
        give();
}

int FakeSecureStoragePlugin::releaseHeld()
{
    // The list is emptied first, so no answer is given twice. The callbacks are only queued here
    // and run once the event loop does.
    const QList<std::function<void()>> held = std::exchange(held_, {});
    for (const auto& give : held)
        give();
    return int(held.size());
}

void FakeSecureStoragePlugin::probe(QObject* context, engine::ReachCallback done)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done), reach = reach_] { done(reach); }, Qt::QueuedConnection);
}

void FakeSecureStoragePlugin::read(const QString& name, QObject* context, engine::CredentialCallback done)
{
    const auto it = entries_.constFind(name);
    // An absent name is no failure: the first flag is true as for a stored one, and only the
    // second differs.
    answer(context, std::move(done),
           it == entries_.cend() ? engine::CredentialResult{true, false, {}, {}}
                                 : engine::CredentialResult{true, true, *it, {}});
}

void FakeSecureStoragePlugin::write(const QString& name, const QString& value, QObject* context,
                                    engine::CredentialCallback done)
{
    // Held mode changes the map at the call and not at the release, so a read made in between
    // already finds the new value.
    if (mode_ == Mode::Available || mode_ == Mode::Held)
        entries_.insert(name, value);
    answer(context, std::move(done), engine::CredentialResult{true, true, {}, {}});
}

void FakeSecureStoragePlugin::remove(const QString& name, QObject* context, engine::CredentialCallback done)
{
    if (mode_ == Mode::Available || mode_ == Mode::Held)
        entries_.remove(name);
    answer(context, std::move(done), engine::CredentialResult{true, false, {}, {}});
}

}  // namespace zorva::testing
