#pragma once

#include <QString>

namespace zorva {

// The invisible direction controls: the marks U+200E and U+200F, the embeddings and overrides
// U+202A-U+202E and the isolates U+2066-U+2069. Text from outside that carries them can display in
// an order other than the one it is read in ("exe.pdf" shown, "fdp.exe" stored), so links end at
// them and names drop them.
bool isBidiControl(char16_t c);
bool containsBidiControl(QStringView text);

// The pair that shows what it encloses left to right whatever controls surround it.
inline constexpr char16_t kLeftToRightIsolate = 0x2066;
inline constexpr char16_t kPopDirectionalIsolate = 0x2069;

// A name (a user, a contact card, a group, an OAuth client) as it is shown: without direction
// controls, so it cannot reverse or reorder the text drawn after it. A name without them is
// returned unchanged; its own letters still decide its reading order.
QString isolatedName(const QString& name);

// The text with every direction control replaced by its percent-encoded UTF-8 bytes
// ("%E2%80%AE"), so that a question about a link shows where it really goes.
QString withVisibleBidiControls(const QString& text);

}  // namespace zorva
