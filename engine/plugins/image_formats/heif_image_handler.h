#pragma once

#include <QImageIOHandler>

namespace zorva::engine {

// Reads HEIC/HEIF pictures, the format phones take photos in, through libheif. Qt has no reader of
// its own for them; this one is loaded as the image-format plugin "heic" (heif_image_plugin.cpp),
// so every QImageReader of the program reads them as it reads a JPEG.
//
// Outside input is bounded before anything is decoded: a file larger than kMaxFileBytes, a picture
// claiming more than kMaxSide pixels on a side, or one whose decoded size would pass the reader's
// allocation limit is refused (read() fails, nothing is allocated for it). The picture comes out
// already turned the way the file says it is to be shown.
class HeifImageHandler final : public QImageIOHandler {
public:
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
    static constexpr int kMaxSide = 16384;

    // Whether the device's next bytes start a HEIF file this reader can decode (peeked, not read).
    static bool canRead(QIODevice* device);

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

private:
    // Reads the whole file (once) and finds its main picture's size; false when refused.
    bool load() const;

    mutable bool loaded_ = false;
    mutable bool usable_ = false;
    mutable QByteArray data_;
    mutable QSize size_;
};

}  // namespace zorva::engine
