#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zorva {

// The Opus library, opened at run time once per process and shared by every encoder and decoder.
struct OpusBindings {
    using EncoderCreate = void* (*)(std::int32_t fs, std::int32_t channels, std::int32_t application,
                                    std::int32_t* error);
    using Encode = std::int32_t (*)(void* encoder, const std::int16_t* pcm, std::int32_t frameSize, unsigned char* data,
                                    std::int32_t maxDataBytes);
    using EncoderDestroy = void (*)(void* encoder);
    using EncoderCtl = std::int32_t (*)(void* encoder, std::int32_t request, ...);
    using DecoderCreate = void* (*)(std::int32_t fs, std::int32_t channels, std::int32_t* error);
    using Decode = std::int32_t (*)(void* decoder, const unsigned char* data, std::int32_t len, std::int16_t* pcm,
                                    std::int32_t frameSize, std::int32_t decodeFec);
    using DecoderDestroy = void (*)(void* decoder);

    EncoderCreate opus_encoder_create = nullptr;
    Encode opus_encode = nullptr;
    EncoderDestroy opus_encoder_destroy = nullptr;
    EncoderCtl opus_encoder_ctl = nullptr;
    DecoderCreate opus_decoder_create = nullptr;
    Decode opus_decode = nullptr;
    DecoderDestroy opus_decoder_destroy = nullptr;

    // The file names tried in order: the development link name first, then the runtime soname
    // that a machine without the development package has.
    static QStringList libraryNames();
    // The process-wide bindings, loading the library on the first call. Throws MeshStateError
    // "Opus library not available: <reason>" when no name opens or a function is missing; a later
    // call tries again.
    static const OpusBindings& load();
    // For tests: the names to try instead of libraryNames() (empty restores them); the next load
    // opens the library again by them. Codecs made before keep working.
    static void setLibraryNamesForTesting(QStringList names);
};

// Opus encoder: 16 kHz mono, VOIP, 24,000 bit/s, no forward error correction.
class OpusEncoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;
    static constexpr int kApplicationVoip = 2048;
    static constexpr int kSetBitrateRequest = 4002;
    static constexpr int kBitrate = 24000;
    static constexpr int kMaxPacketBytes = 4000;

    // Throws MeshStateError "opus_encoder_create failed: <error>" or
    // "opus_encoder_ctl(set_bitrate) failed: <result>", and what OpusBindings::load throws.
    OpusEncoder();
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    // One frame of samples (the count is the Opus frame size). Throws MeshStateError
    // "OpusEncoder is disposed" or "opus_encode failed: <n>".
    QByteArray encode(const QList<std::int16_t>& pcm);
    void dispose();

private:
    const OpusBindings& opus_;
    void* handle_ = nullptr;
};

class OpusDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;

    // Throws MeshStateError "opus_decoder_create failed: <error>" and what OpusBindings::load throws.
    OpusDecoder();
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    // The samples of one packet; an empty packet conceals one lost frame. Throws MeshStateError
    // "OpusDecoder is disposed" or "opus_decode failed: <n>".
    QList<std::int16_t> decode(const QByteArray& packet, int frameSize);
    void dispose();

private:
    const OpusBindings& opus_;
    void* handle_ = nullptr;
};

}  // namespace zorva
