#pragma once

#include <QCoro/QCoroTask>

#include <QString>

namespace zorva {

// Hashes and checks the PIN of the PIN lock. A hash is "pbkdf2$<iterations>$<salt>$<key>":
// PBKDF2-HMAC-SHA256 over the PIN's UTF-8 bytes, a 16-byte random salt and a 32-byte key, both
// in padded base64. Older installations stored the unsalted SHA-256 of the PIN in lowercase
// hex; such a hash still verifies and reports that it needs replacing. The key derivation runs
// off the UI thread (runOffUiThread); results are delivered on the UI thread.
class PinHasher {
public:
    static constexpr int kIterations = 100000;

    static QCoro::Task<QString> hash(QString pin);
    static QCoro::Task<bool> verify(QString pin, QString stored);
    static bool needsRehash(const QString& stored);

    // Blocking forms of the two, for code already off the UI thread and for tests.
    static QString hashBlocking(const QString& pin, int iterations = kIterations);
    static bool verifyBlocking(const QString& pin, const QString& stored);

    // Compares two texts in time that depends only on their lengths.
    static bool constantTimeEquals(const QString& a, const QString& b);
};

}  // namespace zorva
