#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace zorva {

// Of two devices, A is the one whose static public key is smaller bytewise, B the other.
enum class CipherDirection : quint8 {
    aToB = 0,
    bToA = 1,
};

// One direction of voice datagram encryption, keyed from a session's final handshake hash. Both
// devices of a pair derive the same two keys, so one device's outbound cipher is the other's
// inbound one.
class MeshDatagramCipher {
public:
    // The HKDF info of each direction: ten ASCII bytes, the same first seven, the last three naming
    // the direction. Every device of the system must use exactly these.
    static constexpr char kAToBLabel[] = "zvoice:a2b";
    static constexpr char kBToALabel[] = "zvoice:b2a";

    // HKDF-SHA256 of the 32-byte secret with an empty salt and the direction's label. Another
    // length throws MeshArgumentError "transportSecret must be 32 bytes, got <n>".
    static MeshDatagramCipher derive(CipherDirection direction, QByteArrayView transportSecret);

    // ChaCha20-Poly1305 under the key with `_buildNonce(sequence)`, no associated data: ciphertext
    // followed by the 16-byte tag.
    QByteArray encrypt(QByteArrayView plaintext, quint64 sequence) const;
    // The plaintext of what the matching cipher sealed under `sequence`; throws MeshAuthError when the
    // tag does not verify and MeshArgumentError below 16 bytes.
    QByteArray decrypt(QByteArrayView sealed, quint64 sequence) const;
    // Direction byte, three zero bytes, the sequence number big-endian. It is not the Noise nonce:
    // the direction byte keeps the two directions apart although both keys come from one secret.
    QByteArray _buildNonce(quint64 sequence) const;

    const QByteArray& key() const { return key_; }
    CipherDirection direction() const { return direction_; }

private:
    MeshDatagramCipher(QByteArray key, CipherDirection direction) : key_(std::move(key)), direction_(direction) {}

    QByteArray key_;
    CipherDirection direction_;
};

// The two ciphers of one peer: `outbound` seals what this device sends, `inbound` matches what the
// peer seals. `sendSequence` is the last sequence number sealed with `outbound`: one counter per
// session and direction, shared by every call over that session, so that no nonce is used twice
// under one key.
struct MeshDatagramCiphers {
    MeshDatagramCipher inbound;
    MeshDatagramCipher outbound;
    std::shared_ptr<quint64> sendSequence = std::make_shared<quint64>(0);

    // The next unused sequence number of this session's outbound direction.
    quint64 takeSendSequence() const { return ++*sendSequence; }
};

}  // namespace zorva
