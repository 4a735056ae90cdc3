/*
 * Keeps small secrets in a box encrypted under a 32-byte key. initialize() looks for that key in
 * the credential store, then in a key file, and otherwise makes one for this run only; it then
 * tests whether the key opens the stored box and copies in values from the legacy box. The
 * credential store answers through callbacks, which are turned into awaitable calls with a time
 * limit. After that, the read and write operations go straight to the box that initialize() chose,
 * and throw if there is none yet.
 */
#include "app/core/storage/secure/secure_storage_desktop.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QDebug>
#include <QFile>

#include <openssl/rand.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace zorva {

namespace {

using engine::CredentialResult;

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failed fill must throw and never hand its bytes on as
    // a key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        throw SecureStorageError(QStringLiteral("random source failed"));
    return key;
}

std::optional<QByteArray> decodeKey(const QByteArray& base64)
{
    // Trimming allows for a line break at the end of a key file. Beyond that the text must be
    // strict base64 for exactly 32 bytes, which is 44 characters; anything else is no key.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

// A box passes when it is empty or its values open under the key: the check entry when there is
// one, otherwise any one entry.
bool opensUnderKey(const Box& box)
{
    const QString check = QString::fromLatin1(SecureStorageDesktop::kCheckKey);
    try {
        if (box.containsKey(check))
            return box.getText(check) == QStringLiteral("ok");
        // A box without the check entry is judged by one value. The value itself does not matter,
        // only whether reading it throws.
        const QStringList keys = box.keys();
        if (!keys.isEmpty())
            (void)box.get(keys.first());
        // An empty box passes, which is how a newly created one is accepted.
        return true;
    } catch (const BoxError& caught) {
        logHandled(lcSecureStorage, QStringLiteral("[SecureStorage] store unreadable"), caught);
        return false;
    }
}

}  // namespace

SecureStorageDesktop::SecureStorageDesktop(BoxStore& boxes, engine::SecureStoragePlugin* credentials, Clock& clock,
                                           std::chrono::milliseconds credentialTimeout)
    : boxes_(boxes), credentials_(credentials), clock_(clock), timeout_(credentialTimeout), wait_(credentialTimeout)
{
}

SecureStorageDesktop::~SecureStorageDesktop() = default;

// Uses timeout_ and not wait_, because the answer to this probe is what decides wait_.
QCoro::Task<engine::CredentialStoreReach> SecureStorageDesktop::probeCredentialStore()
{
    using Reach = engine::CredentialStoreReach;
    const auto home = std::make_unique<QObject>();
    Completer<Reach> answer;
    credentials_->probe(home.get(), [answer](const Reach& reach) mutable { answer.complete(reach); });
    // The completer is passed as a parameter, not captured, so the coroutine holds its own copy,
    // which shares its state with the one completed by the callback.
    auto waitForAnswer = [](Completer<Reach> pending) -> QCoro::Task<Reach> { co_return co_await pending.wait(); };
    const std::optional<Reach> reach =
        co_await withTimeout(waitForAnswer(answer), clock_, timeout_, QStringLiteral("[SecureStorage]"));
    if (reach)
        co_return *reach;
    const Reach silent{Reach::State::Unreachable,
                       QStringLiteral("no answer to the probe within %1 ms").arg(timeout_.count())};
    // Ends the wait that was given up, so its coroutine does not stay suspended.
    answer.complete(silent);
    co_return silent;
}

// A timeout comes back as an ordinary failed result, so callers need to check only ok.
QCoro::Task<CredentialResult> SecureStorageDesktop::callCredentialStore(CredentialStart start)
{
    // The plugin answers through a callback tied to `home`: once this call has given up waiting,
    // `home` is gone and a late answer is dropped.
    const auto home = std::make_unique<QObject>();
    Completer<CredentialResult> answer;
    start(home.get(), [answer](const CredentialResult& result) mutable { answer.complete(result); });
    auto waitForAnswer = [](Completer<CredentialResult> pending) -> QCoro::Task<CredentialResult> {
        co_return co_await pending.wait();
    };
    const std::optional<CredentialResult> result =
        co_await withTimeout(waitForAnswer(answer), clock_, wait_, QStringLiteral("[SecureStorage]"));
    if (result)
        co_return *result;
    const CredentialResult timedOut{false, false, {}, QStringLiteral("no answer within %1 ms").arg(wait_.count())};
    answer.complete(timedOut);  // ends the abandoned wait
    co_return timedOut;
}

QCoro::Task<CredentialResult> SecureStorageDesktop::readCredential()
{
    engine::SecureStoragePlugin* plugin = credentials_;
    const QString entry = QString::fromLatin1(kKeyEntry);
    return callCredentialStore([plugin, entry](QObject* context, engine::CredentialCallback done) {
        plugin->read(entry, context, std::move(done));
    });
}

QCoro::Task<CredentialResult> SecureStorageDesktop::writeCredential(QString value)
{
    engine::SecureStoragePlugin* plugin = credentials_;
    const QString entry = QString::fromLatin1(kKeyEntry);
    return callCredentialStore([plugin, entry, value](QObject* context, engine::CredentialCallback done) {
        plugin->write(entry, value, context, std::move(done));
    });
}

// Never fails for want of a key: a missing, unreadable or malformed key file leads to a random key
// that is not saved. The problem text travels with the choice so that initialize() can log why the
// credential store was not used.
SecureStorageDesktop::KeyChoice SecureStorageDesktop::fallbackKey(QString problem) const
{
    QFile file(boxes_.directory() + QLatin1Char('/') + QString::fromLatin1(kKeyFileName));
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto key = decodeKey(file.read(4096)))
            return KeyChoice{*key, KeySource::KeyFile, std::move(problem)};
    }
    return KeyChoice{randomKey(), KeySource::ThisRunOnly, std::move(problem)};
}

// The order is probe, read, and write only when the read succeeded and found nothing. Each other
// outcome goes to fallbackKey() and leaves the credential store's entry as it is.
QCoro::Task<SecureStorageDesktop::KeyChoice> SecureStorageDesktop::loadOrMakeKey()
{
    if (!credentials_)
        co_return fallbackKey(QStringLiteral("no credential store"));
    const engine::CredentialStoreReach reach = co_await probeCredentialStore();
    if (reach.state == engine::CredentialStoreReach::State::Unreachable)
        co_return fallbackKey(reach.reason);
    // While the store is prompting, an answer may take a person's time, so the wait is at least
    // kPromptTimeout; a longer configured timeout is kept.
    wait_ =
        reach.state == engine::CredentialStoreReach::State::Prompting ? std::max(timeout_, kPromptTimeout) : timeout_;

    const CredentialResult stored = co_await readCredential();
    // A failed read is not the same as "not found": making a new key here could replace one that
    // still opens the box.
    if (!stored.ok)
        co_return fallbackKey(QStringLiteral("reading the credential store failed: ") + stored.error);
    if (stored.found) {
        if (const auto key = decodeKey(stored.value.toLatin1()))
            co_return KeyChoice{*key, KeySource::CredentialStore, {}};
        // Not ours to overwrite: whatever put it there may still need it.
        co_return fallbackKey(QStringLiteral("the credential store entry is not a key"));
    }

    const QByteArray fresh = randomKey();
    const CredentialResult written = co_await writeCredential(QString::fromLatin1(fresh.toBase64()));
    // The new key is used only once the store has confirmed it. Otherwise the box would be written
    // under a key that the next start cannot get back.
    if (!written.ok)
        co_return fallbackKey(QStringLiteral("writing the credential store failed: ") + written.error);
    co_return KeyChoice{fresh, KeySource::NewInCredentialStore, {}};
}

QCoro::Task<> SecureStorageDesktop::initialize()
{
    BoxStore& store = boxes_;
    // Comes before the key is chosen, since fallbackKey() looks for the key file in the store's
    // directory.
    store.useApplicationSupportDirectory();
    const QString name = QString::fromLatin1(kBoxName);

    KeyChoice choice = co_await loadOrMakeKey();
    // A key made for this run cannot open what is on disk, so the stored box is not even tried.
    if (choice.source != KeySource::ThisRunOnly) {
        Box& onDisk = store.openBox(name, BoxOptions{BoxValues::Text, choice.key, false});
        if (opensUnderKey(onDisk)) {
            box_ = &onDisk;
        } else if (choice.source == KeySource::KeyFile) {
            // The key file is older than the box; the box's key is in the store we cannot reach.
            store.closeBox(name);
            // The box was closed just above because the same name is opened again below, this time
            // in memory; the data on disk is kept for a run that can reach its key.
            choice = KeyChoice{randomKey(), KeySource::ThisRunOnly,
                               choice.problem + QStringLiteral("; the key file does not open the stored box")};
        } else {
            // Reached only with a key from the credential store, found or newly made. No other key
            // is to be expected later, so the box is emptied and used under this one.
            qCCritical(lcSecureStorage).noquote()
                << "[SecureStorage] secure box existed but its key was missing: a fresh key"
                   " was generated, the existing data is unrecoverable, clearing the box to"
                   " start afresh";
            onDisk.clear();
            box_ = &onDisk;
        }
    }
    // Not an else of the block above, because a key file that did not fit has changed the choice
    // to this case.
    if (choice.source == KeySource::ThisRunOnly)
        box_ = &store.openBox(name, BoxOptions{BoxValues::Text, choice.key, true});
    keySource_ = choice.source;

    if (!choice.problem.isEmpty()) {
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] credential store unavailable (" + choice.problem + "):"
            << (keySource_ == KeySource::KeyFile
                    ? "using the key file"
                    : "this run keeps its settings in memory only; the stored box is left as it is");
    }

    // Gives the next start something to test the key against. It is also added to older boxes
    // without it and to one that was just cleared.
    if (!box_->containsKey(QString::fromLatin1(kCheckKey)))
        box_->putText(QString::fromLatin1(kCheckKey), QStringLiteral("ok"));
    // A run without a lasting key must not consume the legacy box: its values would be gone at the
    // next start.
    migrateLegacyBox(keySource_ != KeySource::ThisRunOnly);
}

// Copies text values only, and a key already in the new box wins over the legacy one. That makes
// repeated runs harmless when the legacy box is kept. Needs box_ to be set.
void SecureStorageDesktop::migrateLegacyBox(bool deleteAfter)
{
    BoxStore& store = boxes_;
    const QString legacyName = QString::fromLatin1(kLegacyBoxName);
    if (!store.boxExists(legacyName))
        return;
    try {
        Box& legacy = store.openBox(legacyName);
        for (const QString& key : legacy.keys()) {
            std::optional<QJsonValue> value;
            try {
                value = legacy.get(key);
            } catch (const BoxError& caught) {
                logHandled(lcSecureStorage, QStringLiteral("[SecureStorage] an old value is unreadable; skipped"),
                           caught);
                continue;
            }
            if (value && value->isString() && !box_->containsKey(key))
                box_->putText(key, value->toString());
        }
    } catch (const BoxError& error) {
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] legacy box unreadable, left in place:" << error.message();
        // Failing to open or list the legacy box does not stop the start; it stays on disk to be
        // tried again next time.
        store.closeBox(legacyName);
        return;
    }
    if (deleteAfter)
        store.deleteBoxFromDisk(legacyName);
    else
        store.closeBox(legacyName);
}

Box& SecureStorageDesktop::box() const
{
    if (!box_)
        throw SecureStorageError(QStringLiteral("secure store is not initialised"));
    return *box_;
}

QCoro::Task<std::optional<QString>> SecureStorageDesktop::read(QString key) { co_return box().getText(key); }

// Nothing here suspends, and a QCoro task starts at once, so the box is changed before the call
// returns. This keeps writes in the order they are issued.
QCoro::Task<> SecureStorageDesktop::write(QString key, QString value)
{
    box().putText(key, value);
    co_return;
}

QCoro::Task<> SecureStorageDesktop::remove(QString key)
{
    box().remove(key);
    co_return;
}

QCoro::Task<> SecureStorageDesktop::deleteAll()
{
    // Also removes the check entry. Until initialize() adds it again, opensUnderKey() accepts the
    // empty box or tests one of its values.
    box().clear();
    co_return;
}

}  // namespace zorva
