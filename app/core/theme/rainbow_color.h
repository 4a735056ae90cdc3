#pragma once

#include <QColor>
#include <QStringView>

#include <cstdint>

namespace zorva {

// The stable 30-bit string hash the accent colours are chosen by: one-at-a-time over the UTF-16
// code units with 32-bit unsigned arithmetic, finalised, low 30 bits kept, 0 made 1. The same text
// gives the same value on every run and device (unlike qHash, which is seeded per process).
std::uint32_t stableStringHash(QStringView text);

// One of seven accent colours (red, orange, yellow, green, sky blue, blue, violet) for a name or
// key; the same text always gets the same colour. Pure; no allocation.
QColor rainbowColorFor(QStringView text);

// The accent colour of `text` for a name written on `background`: the same hue, lightened on a dark
// background or darkened on a light one just enough to read (a contrast of at least 4.5 : 1), since
// the pure violet and blue vanish on dark bubbles and the pure yellow and green on light ones.
QColor rainbowTextColorFor(QStringView text, const QColor& background);

}  // namespace zorva
