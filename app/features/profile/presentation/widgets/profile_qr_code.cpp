/*
 * Encodes a text with libqrencode and paints it into an image in two passes. The modules are drawn
 * in device pixels with hard edges, and then the mark is drawn over the middle in logical pixels
 * with antialiasing.
 */
#include "app/features/profile/presentation/widgets/profile_qr_code.h"

#include "app/core/theme/app_icon.h"
#include "app/features/profile/presentation/widgets/profile_metrics.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace zorva {

namespace m = profile_metrics;

QImage renderProfileQrCode(const QString& text, int side, qreal dpr)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest code that holds the text. The smart pointer
    // frees the code on every way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_H),
                                                         &QRcode_free);
    if (!code)
        return {};

    QImage image(QSize(side, side) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Modules end on whole device pixels, so that neighbours neither overlap nor leave hairlines.
    const int modules = code->width;
    const qreal origin = m::kQrMargin * dpr;
    // With side 180, ratio 1 and 25 modules this is 160 / 25 = 6.4: the edges 10, 16.4 and 22.8
    // round to 10, 16 and 23, so the modules are 6 and 7 pixels wide.
    const qreal module = (side - 2 * m::kQrMargin) * dpr / modules;
    p.scale(1 / dpr, 1 / dpr);
    for (int y = 0; y < modules; ++y) {
        const int top = qRound(origin + y * module), bottom = qRound(origin + (y + 1) * module);
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of a module's byte is its colour, 1 for black.
            if (!(code->data[y * modules + x] & 1))
                continue;
            const int left = qRound(origin + x * module), right = qRound(origin + (x + 1) * module);
            p.drawRect(left, top, right - left, bottom - top);
        }
    }
    // Back to logical pixels: for side 180 the box starts at (180 - 44) / 2 = 68.
    p.resetTransform();
    const int logo = m::kQrLogoSide;
    const QRectF box((side - logo) / 2.0, (side - logo) / 2.0, logo, logo);
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setRenderHint(QPainter::Antialiasing);
    AppIcon::paint(p, box, AppIcon::Variant::MarkLight);
    return image;
}

}  // namespace zorva
