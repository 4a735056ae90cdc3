/*
 * Seals and opens encoded media frames with AES-128-GCM, using keys held in a ring of slots shared
 * between cryptors. Setting a key derives it into a slot and makes that slot the sending one;
 * encrypt copies the key out and writes the slot's index into the frame, and decrypt uses that
 * index to find the slot again. When a slot's key does not open a frame, decrypt walks the slot's
 * ratchet chain and, on a match, moves the shared slot forward. Slow work runs on copies outside
 * the ring's mutex, so each slot carries a generation number that tells whether it was replaced
 * meanwhile.
 */
#include "app/core/media_room/livekit/frame_cryptor.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>

namespace zorva {

namespace {

// The count enters into every key: a peer using another one gets a different key from the same
// passphrase.
constexpr int kPbkdf2Iterations = 100'000;
constexpr int kKeyBytes = 16;       // AES-128
constexpr int kMaterialBytes = 32;  // a ratchet step's new material
constexpr int kIvBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kTrailerBytes = 2;  // IV length, key index
// HKDF's "info": 128 zero bytes, as the clients give it.
constexpr int kHkdfInfoBytes = 128;
// These counts are part of the wire format. No field of the trailer carries them, so the receiver
// works them out again from the codec and the frame's first byte.
constexpr int kVp8KeyFrameClearBytes = 10;
constexpr int kVp8DeltaFrameClearBytes = 3;
constexpr int kAudioClearBytes = 1;

const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

// Gives exactly `length` bytes, or an empty array on failure, which is what callers test for.
QByteArray derive(const QByteArray& material, const FrameKeyOptions& options, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    if (options.derivation == KeyDerivation::Pbkdf2) {
        if (PKCS5_PBKDF2_HMAC(material.constData(), int(material.size()), bytes(options.ratchetSalt),
                              int(options.ratchetSalt.size()), kPbkdf2Iterations, EVP_sha256(), length, target)
            != 1)
            return {};
        return out;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    if (!context)
        return {};
    const QByteArray info(kHkdfInfoBytes, '\0');
    // Goes in as the room in `out` and comes back as the bytes written, hence the comparison at
    // the end of the chain.
    std::size_t size = std::size_t(length);
    const bool ok = EVP_PKEY_derive_init(context) == 1 && EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_salt(context, bytes(options.ratchetSalt), int(options.ratchetSalt.size())) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(context, bytes(material), int(material.size())) == 1
        && EVP_PKEY_CTX_add1_hkdf_info(context, bytes(info), int(info.size())) == 1
        && EVP_PKEY_derive(context, target, &size) == 1 && size == std::size_t(length);
    EVP_PKEY_CTX_free(context);
    return ok ? out : QByteArray();
}

// AES-128-GCM; the tag follows the ciphertext.
std::optional<QByteArray> seal(const QByteArray& key, const QByteArray& iv, const QByteArray& aad, const char* plain,
                               int plainSize)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return std::nullopt;
    QByteArray out(plainSize + kTagBytes, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    // The order matters: the IV's length must be set before the IV is given, the authenticated
    // bytes go in (with a null output) before the plaintext, and the tag exists only after the
    // final call. The second update overwrites `written`, so the tag lands right behind the
    // ciphertext and not further on by the header's length.
    const bool ok = EVP_EncryptInit_ex(context, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1
        && EVP_EncryptInit_ex(context, nullptr, nullptr, bytes(key), bytes(iv)) == 1
        && (aad.isEmpty() || EVP_EncryptUpdate(context, nullptr, &written, bytes(aad), int(aad.size())) == 1)
        && EVP_EncryptUpdate(context, target, &written, reinterpret_cast<const unsigned char*>(plain), plainSize) == 1
        && EVP_EncryptFinal_ex(context, target + written, &last) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagBytes, target + written + last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    return out;
}

// Reverses seal. A wrong key, a changed header or a changed ciphertext all show up as a failed
// final call, and the bytes decrypted so far are then discarded.
std::optional<QByteArray> open(const QByteArray& key, const QByteArray& iv, const QByteArray& aad,
                               const QByteArray& sealed)
{
    // The cipher reads 16 key bytes whatever the array holds, so a shorter key must be stopped
    // here.
    if (sealed.size() < kTagBytes || key.size() != kKeyBytes)
        return std::nullopt;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return std::nullopt;
    const int cipherSize = int(sealed.size()) - kTagBytes;
    // A frame wholly in clear leaves only the tag to open, so cipherSize can be 0; one spare byte
    // keeps `target` on real storage, and the resize below removes it.
    QByteArray out(std::max(cipherSize, 1), Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    QByteArray tag = sealed.right(kTagBytes);
    int written = 0;
    int last = 0;
    const bool ok = EVP_DecryptInit_ex(context, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1
        && EVP_DecryptInit_ex(context, nullptr, nullptr, bytes(key), bytes(iv)) == 1
        && (aad.isEmpty() || EVP_DecryptUpdate(context, nullptr, &written, bytes(aad), int(aad.size())) == 1)
        && EVP_DecryptUpdate(context, target, &written, bytes(sealed), cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
        && EVP_DecryptFinal_ex(context, target + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    out.resize(cipherSize);
    return out;
}

}  // namespace

FrameKeyRing::FrameKeyRing(FrameKeyOptions options) : options_(std::move(options))
{
    // The key index travels in one byte, so more than 256 slots could not be named; at least one
    // slot keeps slotOf from dividing by zero. The slots are never resized after this.
    options_.keyRingSize = std::clamp(options_.keyRingSize, 1, 256);
    options_.ratchetWindowSize = std::clamp(options_.ratchetWindowSize, 0, 64);
    slots_.resize(std::size_t(options_.keyRingSize));
}

int FrameKeyRing::slotOf(int index) const
{
    // The second modulo brings negative indexes into range: with 16 slots, -1 gives -1, then 15,
    // while 17 gives 1.
    return ((index % options_.keyRingSize) + options_.keyRingSize) % options_.keyRingSize;
}

// Both derivations yield the same leading bytes whatever length is asked for, so this equals the
// first 16 bytes of ratchetMaterial's result. That lets install cut the key from a chain entry
// without deriving again.
QByteArray FrameKeyRing::deriveKey(const QByteArray& material, const FrameKeyOptions& options)
{
    return derive(material, options, kKeyBytes);
}

QByteArray FrameKeyRing::ratchetMaterial(const QByteArray& material, const FrameKeyOptions& options)
{
    return derive(material, options, kMaterialBytes);
}

// The caller must hold mutex_. An empty chain, left by a failed derivation, makes the slot empty
// and not valid.
void FrameKeyRing::install(Slot& slot, const QByteArray& material, std::vector<QByteArray> chain)
{
    slot.material = material;
    // Must be read before the chain is moved into the slot below.
    slot.key = chain.empty() ? QByteArray() : chain.front().left(kKeyBytes);
    slot.chain = std::move(chain);
    slot.failures = 0;
    slot.valid = !slot.key.isEmpty();
    // Tells a decrypt that copied the old key and is still working outside the lock that its
    // findings no longer concern this slot.
    ++slot.generation;
}

void FrameKeyRing::setKey(const QByteArray& material, int index)
{
    // Derived before taking the lock, so that media threads do not wait for it.
    const QByteArray derived = ratchetMaterial(material, options_);
    std::lock_guard lock(mutex_);
    install(slots_[std::size_t(slotOf(index))], material,
            derived.isEmpty() ? std::vector<QByteArray>{} : std::vector<QByteArray>{derived});
    // Stored already wrapped, since encrypt uses it to index the slots directly: index 18 in a
    // ring of 16 is kept as 2.
    currentIndex_ = slotOf(index);
}

// Moves the slot one link along its chain: from chain {D1, D2} the new material is D1 and the new
// key is the start of D2. The sending index stays as it was, and a failed derivation leaves the
// slot untouched.
QByteArray FrameKeyRing::ratchetKey(int index)
{
    std::vector<QByteArray> chain;
    {
        std::lock_guard lock(mutex_);
        chain = slots_[std::size_t(slotOf(index))].chain;
    }
    if (chain.empty())
        return {};
    // Decrypt may have worked out the next step already; only a chain of one entry needs another
    // derivation here.
    if (chain.size() < 2) {
        const QByteArray next = ratchetMaterial(chain.back(), options_);
        if (next.isEmpty())
            return {};
        chain.push_back(next);
    }
    const QByteArray material = chain.front();
    chain.erase(chain.begin());
    std::lock_guard lock(mutex_);
    install(slots_[std::size_t(slotOf(index))], material, std::move(chain));
    return material;
}

bool FrameKeyRing::hasKey(int index) const
{
    std::lock_guard lock(mutex_);
    // Stays true for a key given up after too many failures, as that clears only `valid`.
    return !slots_[std::size_t(slotOf(index))].key.isEmpty();
}

FrameCryptor::FrameCryptor(std::shared_ptr<FrameKeyRing> keys) : keys_(std::move(keys))
{
    // A random start for every track's IVs: two senders sharing the key never repeat one.
    unsigned char random[12];
    if (RAND_bytes(random, sizeof random) != 1)
        std::fill(std::begin(random), std::end(random), 0);
    ivPrefix_ = (std::uint32_t(random[0]) << 24) | (std::uint32_t(random[1]) << 16) | (std::uint32_t(random[2]) << 8)
        | random[3];
    // The eight bytes after the prefix give the counter's starting value.
    for (int i = 4; i < 12; ++i)
        counter_ = (counter_ << 8) | random[i];
}

int FrameCryptor::clearBytes(const QByteArray& frame, FrameCodec codec)
{
    int clear = kAudioClearBytes;
    if (codec == FrameCodec::Vp8) {
        // The VP8 frame tag's lowest bit is 0 on a key frame.
        const bool keyFrame = !frame.isEmpty() && (static_cast<unsigned char>(frame[0]) & 0x01) == 0;
        clear = keyFrame ? kVp8KeyFrameClearBytes : kVp8DeltaFrameClearBytes;
    }
    // A frame shorter than its clear part stays wholly in clear: a 6-byte VP8 key frame gives 6,
    // not 10.
    return std::min(clear, int(frame.size()));
}

std::optional<QByteArray> FrameCryptor::encrypt(const QByteArray& frame, FrameCodec codec)
{
    if (frame.isEmpty())
        return frame;
    QByteArray key;
    int index = 0;
    {
        // Held only to copy the key; the sealing itself runs without blocking the ring's other
        // users.
        std::lock_guard lock(keys_->mutex_);
        index = keys_->currentIndex_;
        key = keys_->slots_[std::size_t(index)].key;
    }
    if (key.isEmpty()) {
        state_ = FrameCryptorState::MissingKey;
        return std::nullopt;
    }
    QByteArray iv(kIvBytes, Qt::Uninitialized);
    // GCM must not see the same IV twice under one key, so the number is used up even if sealing
    // then fails.
    const std::uint64_t count = counter_++;
    for (int i = 0; i < 4; ++i)
        iv[i] = char((ivPrefix_ >> (24 - 8 * i)) & 0xff);
    for (int i = 0; i < 8; ++i)
        iv[4 + i] = char((count >> (56 - 8 * i)) & 0xff);
    const int clear = clearBytes(frame, codec);
    const QByteArray header = frame.left(clear);
    const auto sealed = seal(key, iv, header, frame.constData() + clear, int(frame.size()) - clear);
    if (!sealed) {
        state_ = FrameCryptorState::EncryptionFailed;
        return std::nullopt;
    }
    QByteArray out;
    // A sealed frame grows by 30 bytes: 16 of tag, 12 of IV and 2 of trailer. A 100-byte Opus
    // frame becomes 1 + 99 + 16 + 12 + 2 = 130.
    out.reserve(clear + sealed->size() + kIvBytes + kTrailerBytes);
    out.append(header).append(*sealed).append(iv);
    out.append(char(kIvBytes)).append(char(index));
    state_ = FrameCryptorState::Ok;
    return out;
}

void FrameKeyRing::setInjectedFrameTrailer(const QByteArray& trailer)
{
    std::lock_guard lock(mutex_);
    injectedTrailer_ = trailer;
}

QByteArray FrameKeyRing::injectedFrameTrailer() const
{
    // Returns a copy, so decrypt can compare against it after the lock is gone.
    std::lock_guard lock(mutex_);
    return injectedTrailer_;
}

std::optional<QByteArray> FrameCryptor::decrypt(const QByteArray& frame, FrameCodec codec)
{
    if (frame.isEmpty())
        return frame;
    FrameKeyRing& ring = *keys_;
    // The server's own frames (silence while a publisher is paused) are in clear; the state stays
    // what the sender's frames made it.
    if (const QByteArray trailer = ring.injectedFrameTrailer();
        !trailer.isEmpty() && frame.size() > trailer.size() && frame.endsWith(trailer))
        return frame.left(frame.size() - trailer.size());
    const int size = int(frame.size());
    const int ivLength = size >= 2 ? static_cast<unsigned char>(frame[size - 2]) : 0;
    const int index = size >= 1 ? static_cast<unsigned char>(frame[size - 1]) : 0;
    // A frame shorter than its codec's header was sealed with all of it in clear.
    const int clear = std::min(clearBytes(frame, codec), size - kTagBytes - ivLength - kTrailerBytes);
    // `clear` turns negative when the trailer claims a longer IV than the frame has room for. For
    // a 5-byte VP8 key frame, sealed to 35 bytes, it is min(10, 35 - 16 - 12 - 2) = 5, the
    // sender's own count.
    if (ivLength == 0 || clear < 0) {
        state_ = FrameCryptorState::DecryptionFailed;
        return std::nullopt;
    }
    const QByteArray header = frame.left(clear);
    // In the 130-byte Opus frame the IV starts at 116 and the sealed part is the 115 bytes from
    // offset 1.
    const QByteArray iv = frame.mid(size - kTrailerBytes - ivLength, ivLength);
    const QByteArray sealed = frame.mid(clear, size - clear - ivLength - kTrailerBytes);

    QByteArray key;
    std::uint64_t generation = 0;
    std::vector<QByteArray> chain;
    {
        std::lock_guard lock(ring.mutex_);
        const FrameKeyRing::Slot& slot = ring.slots_[std::size_t(ring.slotOf(index))];
        if (slot.key.isEmpty() || !slot.valid) {
            // A frame naming a slot this device has no key in, while it holds others, was sealed
            // with a key it does not share: that is a failure to decrypt, not a missing key.
            const bool anyKey = std::any_of(ring.slots_.begin(), ring.slots_.end(),
                                            [](const FrameKeyRing::Slot& other) { return !other.key.isEmpty(); });
            // A slot whose key was given up after failures reports MissingKey, though it still
            // holds the key.
            state_ = slot.key.isEmpty() && anyKey ? FrameCryptorState::DecryptionFailed : FrameCryptorState::MissingKey;
            return std::nullopt;
        }
        key = slot.key;
        generation = slot.generation;
        chain = slot.chain;
    }
    if (auto plain = open(key, iv, header, sealed)) {
        std::lock_guard lock(ring.mutex_);
        FrameKeyRing::Slot& slot = ring.slots_[std::size_t(ring.slotOf(index))];
        // If the slot was replaced during the opening, this success says nothing about its new
        // key.
        if (slot.generation == generation)
            slot.failures = 0;
        state_ = FrameCryptorState::Ok;
        return header + *plain;
    }

    // The sender may have ratcheted its key: the next steps are tried, each worked out once. A step
    // costs a full key derivation (a large part of a second on a busy machine), so a frame works out
    // at most one new step: the media thread never stalls for the whole window, a sender one step
    // ahead (what a ratchet makes) opens at once, and one further ahead after as many frames.
    const int window = ring.options_.ratchetWindowSize;
    // Remembers how many entries came from the slot, which shows below whether this frame has
    // already derived one.
    const std::size_t known = chain.size();
    // chain[0] belongs to the key just tried, so steps start at 1. With {D1} known, step 1 derives
    // and tries D2, and step 2 stops; the next frame tries the saved D2 and then derives D3.
    for (int step = 1; step <= window && !chain.empty(); ++step) {
        if (chain.size() <= std::size_t(step)) {
            if (chain.size() > known)
                break;
            const QByteArray next = FrameKeyRing::ratchetMaterial(chain.back(), ring.options_);
            if (next.isEmpty())
                break;
            chain.push_back(next);
        }
        auto plain = open(chain[std::size_t(step)].left(kKeyBytes), iv, header, sealed);
        if (!plain)
            continue;
        std::lock_guard lock(ring.mutex_);
        FrameKeyRing::Slot& slot = ring.slots_[std::size_t(ring.slotOf(index))];
        if (slot.generation == generation) {
            const QByteArray material = chain[std::size_t(step - 1)];
            // For step 1 the slot gets material D1 and a chain starting at D2, with its failures
            // cleared. The slot is shared, so if it is also the sending one, encrypt uses the new
            // key from here on.
            ring.install(slot, material, std::vector<QByteArray>(chain.begin() + step, chain.end()));
        }
        state_ = FrameCryptorState::KeyRatcheted;
        return header + *plain;
    }
    // Keeps the newly derived step for later frames. The key itself is unchanged, so the
    // generation is too; the size check keeps a longer chain that another cryptor has saved
    // meanwhile.
    if (chain.size() > known) {
        std::lock_guard lock(ring.mutex_);
        FrameKeyRing::Slot& slot = ring.slots_[std::size_t(ring.slotOf(index))];
        if (slot.generation == generation && slot.chain.size() < chain.size())
            slot.chain = chain;
    }
    {
        std::lock_guard lock(ring.mutex_);
        FrameKeyRing::Slot& slot = ring.slots_[std::size_t(ring.slotOf(index))];
        if (slot.generation == generation) {
            ++slot.failures;
            // Success resets the count, so only failures in a row add up, across all cryptors
            // using the slot. With a tolerance of 2 the third one gives the key up, until setKey
            // or ratchetKey installs another.
            if (ring.options_.failureTolerance >= 0 && slot.failures > ring.options_.failureTolerance)
                slot.valid = false;
        }
    }
    state_ = FrameCryptorState::DecryptionFailed;
    return std::nullopt;
}

}  // namespace zorva
