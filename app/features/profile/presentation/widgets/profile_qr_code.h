#pragma once

#include <QImage>
#include <QString>

namespace zorva {

// The picture of a profile's QR code: `text` at error-correction level H in black square modules
// on white, inside a white margin, with the application's mark on a white square in the middle
// (the level's redundancy covers it). `side` device-independent pixels square at `dpr`; a null
// image when the text does not fit a code.
QImage renderProfileQrCode(const QString& text, int side, qreal dpr = 1);

}  // namespace zorva
