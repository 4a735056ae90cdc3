#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zorva {

// End-to-end encryption of media frames as LiveKit's clients do it: each encoded frame keeps its
// first bytes in clear (the codec's header the packetiser and the media server read), the rest is
// sealed with AES-GCM (the clear bytes authenticated with it), and a trailer names how to open it:
//
//   clear header | ciphertext with its 16-byte tag | IV (12 bytes) | IV length | key index
//
// Keys come from a passphrase through PBKDF2 (or HKDF) with SHA-256 and the ratchet salt; a key is
// ratcheted by deriving new material from the old one with the same function.

enum class FrameCodec { Opus, Vp8 };

enum class KeyDerivation { Pbkdf2, Hkdf };

// How a receiver or sender of encrypted frames fares, in the words LiveKit's clients report it.
enum class FrameCryptorState { New, Ok, EncryptionFailed, DecryptionFailed, MissingKey, KeyRatcheted, InternalError };

struct FrameKeyOptions {
    QByteArray ratchetSalt = QByteArrayLiteral("LKFrameEncryptionKey");
    // Ratchet steps a receiver tries on a frame its key does not open. Each such frame works out
    // at most one step not yet known (a key derivation), so the whole window is reached after as
    // many failed frames.
    int ratchetWindowSize = 16;
    // Failed frames after which a key is given up until it is set again; negative: never.
    int failureTolerance = -1;
    int keyRingSize = 16;
    KeyDerivation derivation = KeyDerivation::Pbkdf2;
};

// The keys of a room whose participants all share one key: a ring of key slots by index, read by
// every cryptor of the room from the media threads.
class FrameKeyRing {
public:
    explicit FrameKeyRing(FrameKeyOptions options = {});

    const FrameKeyOptions& options() const { return options_; }

    // Derives the key of `material` (the passphrase's bytes) into slot `index` and makes it the one
    // frames are sent with. Takes one key derivation (tens of milliseconds).
    void setKey(const QByteArray& material, int index = 0);
    // Ratchets the key in slot `index` one step; gives the new material, empty when the slot is empty.
    QByteArray ratchetKey(int index = 0);
    int currentIndex() const { return currentIndex_; }
    bool hasKey(int index) const;

    // The trailer the media server ends the frames it puts into a track itself with (its join
    // response names it; none: the server injects nothing). Such a frame was never sealed: it is
    // played as it is, less its trailer, and is no failure to decrypt.
    void setInjectedFrameTrailer(const QByteArray& trailer);
    QByteArray injectedFrameTrailer() const;

    // The derivation steps, for tests against other clients.
    static QByteArray deriveKey(const QByteArray& material, const FrameKeyOptions& options);
    static QByteArray ratchetMaterial(const QByteArray& material, const FrameKeyOptions& options);

private:
    friend class FrameCryptor;
    struct Slot {
        QByteArray material;
        QByteArray key;  // 16 bytes, AES-128
        // The ratchet chain, worked out step by step as frames fail: chain[0] is the derivation of
        // the material and chain[i] that of chain[i - 1]. A key is the first 16 bytes of its
        // material's derivation, so step i has material chain[i - 1] and key chain[i]'s prefix.
        std::vector<QByteArray> chain;
        int failures = 0;
        bool valid = false;
        std::uint64_t generation = 0;
    };
    int slotOf(int index) const;
    void install(Slot& slot, const QByteArray& material, std::vector<QByteArray> chain);

    FrameKeyOptions options_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    QByteArray injectedTrailer_;
    std::atomic<int> currentIndex_{0};
};

// Encrypts the frames of one sent track or decrypts those of one received track. One thread at a
// time per cryptor (a pipeline's streaming thread); the key ring may be shared by many.
class FrameCryptor {
public:
    explicit FrameCryptor(std::shared_ptr<FrameKeyRing> keys);

    // The sealed frame; an empty frame stays empty. None when no key is set (the frame must not
    // be sent in clear).
    std::optional<QByteArray> encrypt(const QByteArray& frame, FrameCodec codec);
    // The opened frame; an empty frame stays empty, and a frame the server put in (ending with the
    // ring's injected-frame trailer) comes out without its trailer. None when it does not open with
    // the ring's keys or their ratchet steps: the frame must be dropped, never decoded.
    std::optional<QByteArray> decrypt(const QByteArray& frame, FrameCodec codec);

    FrameCryptorState state() const { return state_; }

    // The bytes of `frame` that stay in clear.
    static int clearBytes(const QByteArray& frame, FrameCodec codec);

private:
    std::shared_ptr<FrameKeyRing> keys_;
    std::atomic<FrameCryptorState> state_{FrameCryptorState::New};
    std::uint32_t ivPrefix_ = 0;
    std::uint64_t counter_ = 0;
};

}  // namespace zorva
