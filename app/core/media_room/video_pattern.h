#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace zorva {

// The picture the loopback and test rooms show for a video track, since they carry no media: a
// slowly moving colour field with bands and a disc, seeded by `label`, with `label` written across
// it. The same label and time give the same picture.
QImage patternVideoFrame(const QString& label, QSize size, qint64 timeMs);

}  // namespace zorva
