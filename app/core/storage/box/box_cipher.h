#pragma once

#include <QByteArray>

namespace zorva {

// AES-256-GCM sealing of one box value. A sealed value is a fresh 12-byte nonce, the ciphertext
// and the 16-byte tag. The entry's key is bound in as associated data, so a value moved to
// another key fails to open instead of reading as that key's value.
class BoxCipher {
public:
    static constexpr int kKeyLength = 32;

    // Loads OpenSSL's configuration, seeds its random generator and fetches the cipher: the work of
    // the first seal or open (several milliseconds), done ahead, on any thread. Failures are left
    // for the first real use to report.
    static void prepare();

    // Throws BoxError unless `key` is exactly 32 bytes.
    explicit BoxCipher(QByteArray key);
    ~BoxCipher();
    BoxCipher(const BoxCipher&) = delete;
    BoxCipher& operator=(const BoxCipher&) = delete;

    QByteArray seal(const QByteArray& plain, const QByteArray& associated) const;
    // Throws BoxError when the value was not sealed under this key and associated data.
    QByteArray open(const QByteArray& sealed, const QByteArray& associated) const;

private:
    QByteArray key_;
};

}  // namespace zorva
