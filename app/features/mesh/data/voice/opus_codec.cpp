/*
 * Loads the Opus library at run time and wraps its encoder and decoder in classes that own the
 * native handles. Both constructors go through OpusBindings::load(), which looks up the functions
 * on first use and then shares them across the process. Failures at any stage, from a missing
 * library to a negative result from Opus, are thrown as MeshStateError. dispose() gives a handle
 * back early and the destructors call it too; after it, encode() and decode() throw.
 */
#include "app/features/mesh/data/voice/opus_codec.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <QLibrary>

#include <memory>
#include <vector>

namespace zorva {

namespace {

struct Loaded {
    // Null until a load succeeds, and again after the names are changed for a test.
    std::unique_ptr<OpusBindings> bindings;
    QStringList namesOverride;
    // Bindings and libraries handed out once stay valid for the process: codecs keep references.
    std::vector<std::unique_ptr<OpusBindings>> retired;
    std::vector<std::unique_ptr<QLibrary>> libraries;
};

Loaded& loaded()
{
    static Loaded state;
    return state;
}

template <typename F> F resolve(QLibrary& library, const char* name)
{
    auto fn = reinterpret_cast<F>(library.resolve(name));
    if (!fn)
        throw MeshStateError(std::string("Opus library not available: missing ") + name);
    return fn;
}

std::string text(std::int32_t value) { return std::to_string(value); }

}  // namespace

QStringList OpusBindings::libraryNames() { return {QStringLiteral("libopus.so"), QStringLiteral("libopus.so.0")}; }

void OpusBindings::setLibraryNamesForTesting(QStringList names)
{
    Loaded& state = loaded();
    state.namesOverride = std::move(names);
    // Moving the pointer leaves the object at its address, so existing codecs keep working while
    // the next load() starts afresh.
    if (state.bindings)
        state.retired.push_back(std::move(state.bindings));
}

const OpusBindings& OpusBindings::load()
{
    Loaded& state = loaded();
    // Only success is remembered: after a failure the next call tries the libraries again.
    if (state.bindings)
        return *state.bindings;
    const QStringList names = state.namesOverride.isEmpty() ? libraryNames() : state.namesOverride;
    QStringList reasons;
    // The first name that loads wins; the reasons of those that do not are gathered for the final
    // error.
    for (const QString& name : names) {
        // The full file name, so QLibrary adds no suffix of its own.
        auto library = std::make_unique<QLibrary>(name);
        library->setFileNameAndVersion(name, QString());
        if (!library->load()) {
            reasons << library->errorString();
            continue;
        }
        OpusBindings b;
        // A missing function throws out of load() at once: unlike a file that fails to load, it
        // does not lead on to the next name.
        b.opus_encoder_create = resolve<EncoderCreate>(*library, "opus_encoder_create");
        b.opus_encode = resolve<Encode>(*library, "opus_encode");
        b.opus_encoder_destroy = resolve<EncoderDestroy>(*library, "opus_encoder_destroy");
        b.opus_encoder_ctl = resolve<EncoderCtl>(*library, "opus_encoder_ctl");
        b.opus_decoder_create = resolve<DecoderCreate>(*library, "opus_decoder_create");
        b.opus_decode = resolve<Decode>(*library, "opus_decode");
        b.opus_decoder_destroy = resolve<DecoderDestroy>(*library, "opus_decoder_destroy");
        state.libraries.push_back(std::move(library));
        // Published only after every function was found, so the shared state never holds a partly
        // filled set.
        state.bindings = std::make_unique<OpusBindings>(b);
        return *state.bindings;
    }
    throw MeshStateError("Opus library not available: " + reasons.join(QStringLiteral("; ")).toStdString());
}

OpusEncoder::OpusEncoder() : opus_(OpusBindings::load())
{
    std::int32_t error = 0;
    void* handle = opus_.opus_encoder_create(kSampleRate, kChannels, kApplicationVoip, &error);
    if (error != 0 || !handle) {
        if (handle)
            opus_.opus_encoder_destroy(handle);
        throw MeshStateError("opus_encoder_create failed: " + text(error));
    }
    const std::int32_t result = opus_.opus_encoder_ctl(handle, kSetBitrateRequest, std::int32_t(kBitrate));
    if (result != 0) {
        // The destructor does not run when a constructor throws, so the handle must be released by
        // hand here. handle_ is set only once everything has succeeded.
        opus_.opus_encoder_destroy(handle);
        throw MeshStateError("opus_encoder_ctl(set_bitrate) failed: " + text(result));
    }
    handle_ = handle;
}

OpusEncoder::~OpusEncoder() { dispose(); }

QByteArray OpusEncoder::encode(const QList<std::int16_t>& pcm)
{
    if (!handle_)
        throw MeshStateError("OpusEncoder is disposed");
    QByteArray out(kMaxPacketBytes, Qt::Uninitialized);
    // The list's length goes in as the frame size, so `pcm` must hold one frame of a length Opus
    // accepts; otherwise the result is negative and this throws.
    const std::int32_t n = opus_.opus_encode(handle_, pcm.constData(), std::int32_t(pcm.size()),
                                             reinterpret_cast<unsigned char*>(out.data()), kMaxPacketBytes);
    if (n < 0)
        throw MeshStateError("opus_encode failed: " + text(n));
    // Drops the rest of the buffer, which was never initialised; only the first n bytes are the
    // packet.
    out.truncate(n);
    return out;
}

void OpusEncoder::dispose()
{
    if (!handle_)
        return;
    // Clears the member as the handle is destroyed, so a second dispose(), or the destructor after
    // it, does nothing.
    opus_.opus_encoder_destroy(std::exchange(handle_, nullptr));
}

OpusDecoder::OpusDecoder() : opus_(OpusBindings::load())
{
    std::int32_t error = 0;
    void* handle = opus_.opus_decoder_create(kSampleRate, kChannels, &error);
    if (error != 0 || !handle) {
        if (handle)
            opus_.opus_decoder_destroy(handle);
        throw MeshStateError("opus_decoder_create failed: " + text(error));
    }
    handle_ = handle;
}

OpusDecoder::~OpusDecoder() { dispose(); }

QList<std::int16_t> OpusDecoder::decode(const QByteArray& packet, int frameSize)
{
    if (!handle_)
        throw MeshStateError("OpusDecoder is disposed");
    // A negative size gives an empty buffer here; Opus then refuses the size itself and the call
    // throws.
    QList<std::int16_t> out(std::max(frameSize, 0));
    // An empty packet goes in as a null pointer: Opus then conceals one lost frame.
    const auto* data = packet.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(packet.constData());
    // `frameSize` is the room offered, and the result is the number of samples written: with room
    // for 960 and a packet of 480, 480 are kept. The last argument, 0, asks for no forward error
    // correction.
    const std::int32_t n = opus_.opus_decode(handle_, data, std::int32_t(packet.size()), out.data(), frameSize, 0);
    if (n < 0)
        throw MeshStateError("opus_decode failed: " + text(n));
    out.resize(n);
    return out;
}

void OpusDecoder::dispose()
{
    if (!handle_)
        return;
    opus_.opus_decoder_destroy(std::exchange(handle_, nullptr));
}

}  // namespace zorva
