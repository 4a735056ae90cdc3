/*
 * Decodes HEIF pictures for Qt's image reader in two stages. The first reads the device into
 * memory once, checks the limits and keeps the bytes with the picture's size; a size query or a
 * read triggers it, whichever comes first. The second parses the kept bytes again, decodes them to
 * interleaved RGB or RGBA and copies the rows into a QImage. The outcome of the first stage is
 * remembered, so a refused file stays refused for the life of the handler.
 */
#include "engine/plugins/image_formats/heif_image_handler.h"

#include <QDebug>
#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <libheif/heif.h>

#include <array>
#include <cstring>
#include <memory>

namespace zorva::engine {

namespace {

// Main brands of HEVC-coded HEIF files, and the generic image brands phones also write.
constexpr std::array<const char*, 10> kBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                 "hevx", "hevm", "hevs", "mif1", "msf1"};

// These deleters need no null check: unique_ptr calls them only for a pointer it holds.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Decoded = std::unique_ptr<heif_image, ImageRelease>;

// The file's primary picture, or none (logged) when libheif refuses the bytes. `data` must outlive
// the context: it is read in place.
std::pair<Context, Handle> openPrimary(const QByteArray& data)
{
    Context context(heif_context_alloc());
    if (!context)
        return {};
    // Set before the bytes are read, so that the limit already holds while libheif parses them.
    heif_context_set_maximum_image_size_limit(context.get(), HeifImageHandler::kMaxSide);
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), data.constData(), size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) {
        qWarning().noquote() << "[heif] file not read:" << error.message;
        return {};
    }
    heif_image_handle* raw = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw);
    if (error.code != heif_error_Ok || !raw) {
        qWarning().noquote() << "[heif] no picture in the file:" << error.message;
        return {};
    }
    // A pair destroys its second member first, so the handle is released before the context it
    // came from. Callers need to test only the handle, which is null on every failure.
    return {std::move(context), Handle(raw)};
}

bool withinSides(int width, int height)
{
    return width > 0 && height > 0 && width <= HeifImageHandler::kMaxSide && height <= HeifImageHandler::kMaxSide;
}

}  // namespace

bool HeifImageHandler::canRead(QIODevice* device)
{
    if (!device)
        return false;
    // Bytes 4 to 7 hold the box type "ftyp" and bytes 8 to 11 the main brand. The compatible
    // brands further on are not consulted.
    const QByteArray head = device->peek(12);
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = head.mid(8, 4);
    for (const char* known : kBrands)
        if (brand == known)
            return true;
    return false;
}

bool HeifImageHandler::canRead() const
{
    // Once load() has consumed the device there may be nothing left to peek at, so its result
    // answers instead.
    if (loaded_)
        return usable_;
    return canRead(device());
}

bool HeifImageHandler::load() const
{
    if (loaded_)
        return usable_;
    // Set ahead of the checks, so a failure counts as the result too and the device is not read a
    // second time.
    loaded_ = true;
    QIODevice* input = device();
    if (!input || !canRead(input))
        return false;
    // Refuses an oversized file before reading it where the size is known; a sequential device is
    // caught by the read below.
    if (!input->isSequential() && input->size() - input->pos() > kMaxFileBytes) {
        qWarning().noquote() << "[heif] file refused: larger than" << kMaxFileBytes << "bytes";
        return false;
    }
    // The extra byte tells a full file from an oversized one: 268435456 bytes pass, 268435457 are
    // refused.
    data_ = input->read(kMaxFileBytes + 1);
    if (data_.size() > kMaxFileBytes) {
        qWarning().noquote() << "[heif] file refused: larger than" << kMaxFileBytes << "bytes";
        data_.clear();
        return false;
    }
    auto [context, handle] = openPrimary(data_);
    if (!handle)
        return false;
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!withinSides(width, height)) {
        qWarning().noquote() << "[heif] picture refused:" << width << "x" << height << "pixels";
        return false;
    }
    size_ = QSize(width, height);
    usable_ = true;
    return true;
}

bool HeifImageHandler::read(QImage* image)
{
    if (!image || !load())
        return false;
    auto [context, handle] = openPrimary(data_);
    if (!handle)
        return false;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    // Both formats store their bytes in the order libheif delivers them, so rows can be copied
    // without conversion.
    const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // Checked against the reader's allocation limit before libheif allocates its own copy.
    QImage out;
    if (!allocateImage(size_, format, &out))
        return false;
    heif_image* raw = nullptr;
    const heif_error error =
        heif_decode_image(handle.get(), &raw, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    // Takes ownership before the error is looked at, so an image is released on the failure path
    // as well.
    Decoded decoded(raw);
    if (error.code != heif_error_Ok || !decoded) {
        qWarning().noquote() << "[heif] picture not decoded:" << error.message;
        return false;
    }
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!plane || !withinSides(width, height))
        return false;
    // The decoded picture may differ in size from the announced one; the target must match it, or
    // the row copies below would not fit.
    if (QSize(width, height) != out.size() && !allocateImage(QSize(width, height), format, &out))
        return false;
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    if (size_t(stride) < rowBytes)
        return false;
    // Copied row by row because the two sides may pad differently: a row of 5 RGB pixels has 15
    // bytes, while QImage keeps 16. The caller's image is assigned only after the last row, so a
    // failed read leaves it untouched.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);
    *image = std::move(out);
    return true;
}

QVariant HeifImageHandler::option(ImageOption option) const
{
    // Asking for the size reads the whole file into memory, but decodes no pixels; a refused file
    // gives an invalid QVariant.
    if (option == Size && load())
        return size_;
    return {};
}

bool HeifImageHandler::supportsOption(ImageOption option) const { return option == Size; }

}  // namespace zorva::engine
