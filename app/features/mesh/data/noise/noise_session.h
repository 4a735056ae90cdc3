#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zorva {

// The transport phase after a handshake: one key per direction, counters from 0, strictly in order,
// no associated data.
class NoiseSession {
public:
    NoiseSession(QByteArray sendKey, QByteArray receiveKey, QByteArray handshakeHash);

    // Takes the send counter's value and advances it before sealing, so no two messages share a nonce.
    // At the counter limit (2^64 - 1) further messages are refused with MeshStateError.
    QByteArray encrypt(QByteArrayView plaintext);
    // Fewer than 16 bytes throw MeshFormatError "ciphertext too short"; a tag that does not verify
    // throws MeshAuthError. Only a successful open advances the receive counter; a failed one changes
    // nothing.
    QByteArray decrypt(QByteArrayView data);

    const QByteArray& sendKey() const { return sendKey_; }
    const QByteArray& receiveKey() const { return receiveKey_; }
    const QByteArray& handshakeHash() const { return handshakeHash_; }
    quint64 sendCounter() const { return sendCounter_; }
    quint64 receiveCounter() const { return receiveCounter_; }

private:
    QByteArray sendKey_;
    QByteArray receiveKey_;
    QByteArray handshakeHash_;
    quint64 sendCounter_ = 0;
    quint64 receiveCounter_ = 0;
};

}  // namespace zorva
