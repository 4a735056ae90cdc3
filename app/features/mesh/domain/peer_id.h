#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>

namespace zorva {

// A mesh device or user: its 32-byte public key (a device's X25519 static key or a user's Ed25519
// identity key; the type does not tell them apart). Stores key it by `toHex`; log lines name it by
// the first 12 digits of `toHex` (`logPrefix`).
class PeerId {
public:
    static constexpr qsizetype kSize = 32;

    // 32 zero bytes: a placeholder, never a real key.
    PeerId();
    // Throws MeshArgumentError "PeerId requires 32 bytes, got <n>".
    explicit PeerId(QByteArrayView bytes);
    // Exactly 64 hexadecimal digits of either case, else MeshArgumentError "PeerId hex must be 64 chars,
    // got <n>"; a pair that is not hexadecimal throws MeshFormatError.
    static PeerId fromHex(QStringView hex);

    const QByteArray& bytes() const { return bytes_; }
    // 64 lower-case digits.
    QString toHex() const;
    // The first 16 digits of `toHex`.
    QString shortPrefix() const;
    // The first 12 digits of `toHex`: how log lines name a peer.
    QString logPrefix() const;
    // "PeerId(" + shortPrefix + "...)".
    QString toString() const;
    // h = (h * 31 + byte) & 0x7fffffff over the bytes in order, from 0.
    int hashCode() const;

    bool operator==(const PeerId& other) const { return bytes_ == other.bytes_; }

private:
    QByteArray bytes_;
};

inline size_t qHash(const PeerId& peer, size_t seed = 0) noexcept { return qHash(peer.bytes(), seed); }

}  // namespace zorva

template <> struct std::hash<zorva::PeerId> {
    size_t operator()(const zorva::PeerId& peer) const noexcept { return size_t(peer.hashCode()); }
};
