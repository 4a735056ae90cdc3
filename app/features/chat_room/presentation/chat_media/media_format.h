#pragma once

#include <QColor>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>

namespace zorva {
struct ByteSizeUnits;
}  // namespace zorva

namespace zorva::mediaformat {

// A document's size as its card shows it (documentSizeText), "" without a size.
QString sizeLabel(std::optional<qint64> bytes, const ByteSizeUnits& units, const QString& languageCode);

// The text after a name's last "." in lower case; empty without a ".".
QString extensionOf(const QString& fileName);
// A document card's icon glyph and colour for an extension.
char32_t extensionIcon(const QString& extension);
QColor extensionColor(const QString& extension);

// A video's time: "mm:ss", or "h:mm:ss" from one hour (75 s: "01:15"; 3,725 s: "1:02:05").
QString formatDuration(qint64 ms);
// A player's time: minutes without leading zeros, ":", two-digit seconds (65 s: "1:05").
QString playerTime(qint64 ms);
// Elapsed recording time, "mm:ss" (7 s: "00:07").
QString recordingTime(int seconds);

// 28 bar heights between 0.15 and 1.0, always the same for the same seed.
inline constexpr int kWaveformBars = 28;
std::array<double, kWaveformBars> waveform(std::uint32_t seed);

// The first `units` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair.
QString cutText(const QString& text, int units);

// An address as logs may show it: scheme, host and path, without the query (signed addresses
// carry their credentials there) or user information.
QString loggableUrl(const QUrl& url);

// The extension a saved video gets: the text after the last "." of the address up to its first
// "?", "mp4" when that is empty.
QString videoExtension(const QString& url);

// The name a picture from `address` is kept under: the address's own file name, cleaned of paths and
// control characters ("image" without one), with the extension of `format`, the format its bytes
// really have ("jpeg" as "jpg"); an unknown format keeps the name as it is.
QString pictureFileName(const QUrl& address, const QByteArray& format);

// The name a recording from `url` is offered to save under: its own file name, "recording" without.
QString recordingSaveName(const QString& url);

// The extension of a recorded clip's file (after its last "."), "mp4" without one.
QString clipExtension(const QString& path);

// The length of an MPEG-4 file (a voice note's ".m4a") from its movie header, read without decoding:
// none for a file of another kind, a damaged one, or one that states no length. Reads only box
// headers and the movie header, whatever the file's size.
std::optional<qint64> mpeg4DurationMs(QIODevice& file);

}  // namespace zorva::mediaformat
