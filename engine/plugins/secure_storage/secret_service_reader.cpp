/*
 * Fetches one stored text from the Secret Service with three D-Bus calls in a row: OpenSession,
 * SearchItems and GetSecrets, where the handler of one answer sends the next call. A shared
 * Reading travels through the handlers' captures and carries the bus connection, the key exchange,
 * the AES key, the session and the caller's callback. KeyExchange supplies the public key for the
 * first call and turns its answer into the key that decrypt uses on the last. Errors end the chain
 * through Reading::fail, and the session and connection are released once no handler holds the
 * Reading any more.
 */
#include "engine/plugins/secure_storage/secret_service_reader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QPointer>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>
#include <memory>
#include <optional>

namespace zorva::engine {

namespace {

// A secret as the Secret Service hands it over: (oayays).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

}  // namespace

}  // namespace zorva::engine

// Q_DECLARE_METATYPE has to stand at global scope, so both namespaces are closed for it and opened
// again below. It must come before the code that registers the type or puts it in a QVariant.
Q_DECLARE_METATYPE(zorva::engine::SecretValue)

namespace zorva::engine {

namespace {

using SecretMap = QMap<QDBusObjectPath, SecretValue>;

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret)
{
    // The order of the fields is the wire signature: object path, bytes, bytes, string. The
    // reading operator below has to keep the same order, or the structure no longer matches
    // (oayays).
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
// The limit applies to one call, not to the whole read: three slow calls in a row can take about 3
// x 1500 = 4500 ms.
constexpr int kCallTimeoutMs = 1500;
// The group's prime has 1024 bits, which is 128 bytes.
constexpr int kPrimeBytes = 128;

struct BnFree {
    // BN_clear_free overwrites the number before releasing it, so the private exponent and the
    // shared secret do not linger in freed memory.
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// One side of the session's Diffie-Hellman exchange over the second Oakley group (RFC 2409).
class KeyExchange {
public:
    // A constructor has no result to report failure with, so each early return leaves public_
    // empty. Both sessionKey and readSecretServiceText test for that.
    KeyExchange() : prime_(BN_get_rfc2409_prime_1024(nullptr)), private_(BN_new())
    {
        std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
        Bn generator(BN_new());
        Bn publicKey(BN_new());
        if (!prime_ || !private_ || !ctx || !generator || !publicKey || !BN_set_word(generator.get(), 2))
            return;
        // The draw lies in 0 to p - 1. Exponents 0 and 1 are drawn again because they would show
        // in the public key: 2^0 = 1 and 2^1 = 2.
        do {
            if (!BN_priv_rand_range(private_.get(), prime_.get()))
                return;
        } while (BN_cmp(private_.get(), BN_value_one()) <= 0);
        if (!BN_mod_exp(publicKey.get(), generator.get(), private_.get(), prime_.get(), ctx.get()))
            return;
        // The number is stored big-endian without leading zeros, so the key can be shorter than
        // 128 bytes.
        public_.resize(BN_num_bytes(publicKey.get()));
        BN_bn2bin(publicKey.get(), reinterpret_cast<unsigned char*>(public_.data()));
    }

    QByteArray publicKey() const { return public_; }

    // The session's AES key from the service's public key; empty when that key is not one.
    QByteArray sessionKey(const QByteArray& peer) const
    {
        std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
        // An empty byte array becomes the number 0, which the range check below turns away.
        Bn other(BN_bin2bn(reinterpret_cast<const unsigned char*>(peer.constData()), int(peer.size()), nullptr));
        Bn limit(BN_dup(prime_.get()));
        Bn shared(BN_new());
        // The last term also does work: it lowers limit from p to p - 1. It has to stay behind the
        // null checks, which stop the evaluation before it.
        if (public_.isEmpty() || !ctx || !other || !limit || !shared || !BN_sub_word(limit.get(), 1))
            return {};
        // 1 < peer < p - 1: anything else gives a secret an onlooker knows.
        if (BN_cmp(other.get(), BN_value_one()) <= 0 || BN_cmp(other.get(), limit.get()) >= 0)
            return {};
        if (!BN_mod_exp(shared.get(), other.get(), private_.get(), prime_.get(), ctx.get()))
            return {};
        QByteArray secret(kPrimeBytes, Qt::Uninitialized);
        // Both sides must hash the same 128 bytes, so a smaller number is padded with zeros on the
        // left: a 127-byte result becomes one zero byte and then its own bytes. Without the
        // padding, such sessions would derive a different key.
        if (BN_bn2binpad(shared.get(), reinterpret_cast<unsigned char*>(secret.data()), kPrimeBytes) != kPrimeBytes)
            return {};
        // HKDF-SHA256 without salt (a hash's length of zeros) or info, one block, cut to 16 bytes.
        const unsigned char salt[32] = {};
        unsigned char pseudoRandom[32];
        unsigned int length = 0;
        // The extract step: the salt is the HMAC key and the shared secret the message. It sets
        // length to 32, the size of a SHA-256 digest.
        if (!HMAC(EVP_sha256(), salt, sizeof salt, reinterpret_cast<const unsigned char*>(secret.constData()),
                  size_t(secret.size()), pseudoRandom, &length))
            return {};
        const unsigned char counter = 1;
        unsigned char block[32];
        // The expand step for the first block hashes the previous block (none), the info (none)
        // and the counter, which leaves the single byte 1. Its 32 bytes cover the 16 needed, so no
        // second block follows.
        if (!HMAC(EVP_sha256(), pseudoRandom, int(length), &counter, 1, block, &length))
            return {};
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
        OPENSSL_cleanse(pseudoRandom, sizeof pseudoRandom);
        // This constructor copies the 16 bytes, so block can be wiped right after.
        const QByteArray key(reinterpret_cast<const char*>(block), 16);
        OPENSSL_cleanse(block, sizeof block);
        return key;
    }

private:
    Bn prime_;
    Bn private_;
    // Stays empty unless the constructor got as far as computing the key.
    QByteArray public_;
};

// AES-128-CBC with PKCS#7 padding; nothing when the key, the IV or the padding is wrong.
std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipherText)
{
    // OpenSSL takes the key and IV as bare pointers and reads 16 bytes from each, so their sizes
    // have to be checked here. This also turns away the empty key of a failed exchange.
    if (key.size() != 16 || iv.size() != 16 || cipherText.isEmpty() || cipherText.size() % 16 != 0)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // EVP_DecryptUpdate may need up to one block more than its input, hence the 16 spare bytes.
    QByteArray plain(cipherText.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipherText.constData());
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1
        || EVP_DecryptUpdate(ctx.get(), out, &written, in, int(cipherText.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1)
        return std::nullopt;
    // For a 16-byte text the input is 32 bytes: the update writes 16 and holds back the last
    // block, the final call finds it to be padding alone and writes 0, and plain is cut from 48 to
    // 16.
    plain.truncate(written + last);
    return plain;
}

// What one read holds from call to call.
struct Reading {
    QString connectionName;
    // QDBusConnection has no default constructor, so this is a placeholder until
    // readSecretServiceText assigns the real connection.
    QDBusConnection bus{QString()};
    KeyExchange exchange;
    QByteArray key;
    QDBusObjectPath session;
    QPointer<QObject> context;
    CredentialCallback done;

    ~Reading()
    {
        // The path is empty when no session was opened. Close is sent without waiting for an
        // answer, and has to go out before the connection is dropped below.
        if (!session.path().isEmpty())
            bus.call(QDBusMessage::createMethodCall(kSecretService, session.path(),
                                                    QStringLiteral("org.freedesktop.Secret.Session"),
                                                    QStringLiteral("Close")),
                     QDBus::NoBlock);
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void finish(const CredentialResult& result)
    {
        // The QPointer turns null when the context is destroyed, and the result is then dropped
        // silently. Clearing done afterwards limits a read to one answer and frees what the
        // callback captured.
        if (context && done)
            done(result);
        done = nullptr;
    }
    void fail(const QString& why) { finish(CredentialResult{false, false, {}, why}); }
};

// Runs next with the finished call, or fails the read on an error reply or a timeout, so next
// handles only calls that succeeded. The handler's copy of reading keeps it alive while the call
// is pending. The watcher is a child of the context: if that dies first, the handler and its copy
// go too, and the callback does not run.
void whenAnswered(const std::shared_ptr<Reading>& reading, const QDBusPendingCall& call,
                  std::function<void(const QDBusPendingCallWatcher&)> next)
{
    auto* watcher = new QDBusPendingCallWatcher(call, reading->context.data());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, reading->context.data(),
                     [reading, watcher, next = std::move(next)] {
                         // The watcher is still emitting its signal here, so it cannot be deleted
                         // at once.
                         watcher->deleteLater();
                         if (watcher->isError())
                             return reading->fail(QStringLiteral("the Secret Service refused: ")
                                                  + watcher->error().message());
                         next(*watcher);
                     });
}

QDBusMessage serviceCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kSecretService, kServicePath, kServiceInterface, method);
}

}  // namespace

void readSecretServiceText(const QString& address, const QString& service, const QString& name, QObject* context,
                           CredentialCallback done)
{
    // Qt D-Bus must know these types before they can be marshalled. The static initialiser does
    // this once, on the first read.
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<SecretMap>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);

    static int reads = 0;
    auto reading = std::make_shared<Reading>();
    // connectToBus returns the existing connection when a name is already in use. A new number per
    // read keeps overlapping reads apart, so one that ends does not disconnect another.
    reading->connectionName = QStringLiteral("zorva-secret-read-%1").arg(++reads);
    reading->bus = QDBusConnection::connectToBus(address, reading->connectionName);
    // Both are set before the first check that can fail, because finish needs them to deliver the
    // reason.
    reading->context = context;
    reading->done = std::move(done);
    if (!reading->bus.isConnected())
        return reading->fail(QStringLiteral("the session bus does not answer"));
    if (reading->exchange.publicKey().isEmpty())
        return reading->fail(QStringLiteral("no key for a session"));

    QDBusMessage open = serviceCall(QStringLiteral("OpenSession"));
    open << kAlgorithm << QVariant::fromValue(QDBusVariant(reading->exchange.publicKey()));
    whenAnswered(reading, reading->bus.asyncCall(open, kCallTimeoutMs), [reading, service, name](const auto& opened) {
        const QDBusPendingReply<QDBusVariant, QDBusObjectPath> reply = opened;
        // Stored before the key is checked, so that the destructor closes the session even when
        // the key is rejected.
        reading->session = reply.argumentAt<1>();
        reading->key = reading->exchange.sessionKey(reply.argumentAt<0>().variant().toByteArray());
        if (reading->key.isEmpty())
            return reading->fail(QStringLiteral("the Secret Service's session key is not valid"));

        // An item has to carry these four pairs to match. The server value keeps programs apart,
        // and the type leaves out entries not stored as text.
        const QMap<QString, QString> attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                                {QStringLiteral("user"), name},
                                                {QStringLiteral("server"), service},
                                                {QStringLiteral("type"), QStringLiteral("plaintext")}};
        QDBusMessage search = serviceCall(QStringLiteral("SearchItems"));
        search << QVariant::fromValue(attributes);
        whenAnswered(reading, reading->bus.asyncCall(search, kCallTimeoutMs), [reading](const auto& searched) {
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> items = searched;
            // SearchItems answers with two lists, first the unlocked items, then the locked ones.
            // The second is used only to tell a locked item from an absent one.
            const QList<QDBusObjectPath> unlocked = items.argumentAt<0>();
            if (unlocked.isEmpty())
                return reading->fail(items.argumentAt<1>().isEmpty() ? QStringLiteral("no such item")
                                                                     : QStringLiteral("the item is locked"));
            QDBusMessage get = serviceCall(QStringLiteral("GetSecrets"));
            // Only the first match is requested, even if several items carry the same attributes.
            get << QVariant::fromValue(QList<QDBusObjectPath>{unlocked.first()})
                << QVariant::fromValue(reading->session);
            whenAnswered(reading, reading->bus.asyncCall(get, kCallTimeoutMs), [reading](const auto& got) {
                const QDBusPendingReply<SecretMap> secrets = got;
                const SecretMap map = secrets.value();
                if (map.isEmpty())
                    return reading->fail(QStringLiteral("the Secret Service gave no secret"));
                // The map is keyed by item path and one item was requested, so its first value is
                // the one wanted. The reference is good as long as the local map lives.
                const SecretValue& secret = map.first();
                // With this algorithm, the parameters field carries the IV.
                std::optional<QByteArray> plain = decrypt(reading->key, secret.parameters, secret.value);
                if (!plain)
                    return reading->fail(QStringLiteral("the secret does not decrypt"));
                // The text is a separate copy in UTF-16, so the decrypted bytes can be wiped
                // before the callback runs.
                const QString text = QString::fromUtf8(*plain);
                OPENSSL_cleanse(plain->data(), size_t(plain->size()));
                reading->finish(CredentialResult{true, true, text, {}});
            });
        });
    });
}

}  // namespace zorva::engine
