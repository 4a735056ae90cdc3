/*
 * Derives PIN hashes and checks a PIN against a stored text in one of two formats, told apart by
 * the prefix. Hashing and the check of prefixed texts share derive, so the stored salt and count
 * reproduce the key. Malformed stored text gives false, while a failing OpenSSL call throws.
 */
#include "app/core/utils/pin_hasher.h"

#include "app/core/utils/async.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace zorva {

namespace {

const QString kPrefix = QStringLiteral("pbkdf2$");
constexpr int kSaltLength = 16;
constexpr int kKeyLength = 32;
// A stored hash names its own iteration count; hashes made here carry 100000. A larger count in
// a stored text would only let a tampered file stall the unlock screen.
constexpr qint64 kMaxIterations = 10'000'000;

QByteArray derive(const QString& pin, const QByteArray& salt, int iterations)
{
    const QByteArray password = pin.toUtf8();
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kKeyLength, reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

}  // namespace

// The count goes into the text, so a later change of kIterations leaves existing hashes
// verifiable. A count above kMaxIterations would yield a hash that verifyBlocking refuses.
QString PinHasher::hashBlocking(const QString& pin, int iterations)
{
    QByteArray salt(kSaltLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltLength) != 1)
        throw std::runtime_error("random source failed");
    const QByteArray key = derive(pin, salt, iterations);
    return QStringLiteral("pbkdf2$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool PinHasher::verifyBlocking(const QString& pin, const QString& stored)
{
    if (stored.isEmpty())
        return false;
    if (!stored.startsWith(kPrefix)) {
        const QByteArray digest = QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex();
        // The digest is lowercase hex and the comparison is exact, so an uppercase stored digest
        // does not match.
        return constantTimeEquals(QString::fromLatin1(digest), stored);
    }
    const QStringList fields = stored.split(QLatin1Char('$'));
    // The base64 alphabet has no '$', so a well-formed hash splits into exactly four fields.
    if (fields.size() != 4)
        return false;
    bool ok = false;
    const qint64 iterations = fields[1].toLongLong(&ok);
    // The upper bound also keeps the count within int for the cast below.
    if (!ok || iterations <= 0 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(fields[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt)
        return false;
    const QByteArray key = derive(pin, *salt, static_cast<int>(iterations));
    return constantTimeEquals(QString::fromLatin1(key.toBase64()), fields[3]);
}

QCoro::Task<QString> PinHasher::hash(QString pin)
{
    // Named task and result: GCC 12 destroys temporaries of a co_await twice.
    QCoro::Task<QString> work = runOffUiThread([pin] { return hashBlocking(pin); });
    QString result = co_await std::move(work);
    co_return result;
}

QCoro::Task<bool> PinHasher::verify(QString pin, QString stored)
{
    QCoro::Task<bool> work = runOffUiThread([pin, stored] { return verifyBlocking(pin, stored); });
    const bool result = co_await std::move(work);
    co_return result;
}

// Goes by the prefix alone, not by the iteration count; an empty text holds no hash to replace.
bool PinHasher::needsRehash(const QString& stored) { return !stored.isEmpty() && !stored.startsWith(kPrefix); }

bool PinHasher::constantTimeEquals(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    // Differences are gathered with OR and the loop has no early exit, so the place of the first
    // mismatch does not affect the running time.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

}  // namespace zorva
