/*
 * Turns file names, addresses, times and file bytes into the texts, glyphs, colours and save names
 * that the chat's media views use. The functions keep no state between calls, and input they
 * cannot use gives a fallback such as an empty text, "mp4" or "image" rather than an error. The
 * length of an MPEG-4 file is found by walking box headers from the top of the file to the movie
 * box, then inside that to the movie header, whose time scale and duration give milliseconds.
 */
#include "app/features/chat_room/presentation/chat_media/media_format.h"

#include "app/core/widgets/desktop_share.h"
#include "app/l10n/byte_size_units.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zorva::mediaformat {

QString sizeLabel(std::optional<qint64> bytes, const ByteSizeUnits& units, const QString& languageCode)
{
    return bytes ? documentSizeText(*bytes, units, languageCode) : QString();
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

// Expects the lower-case result of extensionOf(). The groups are the same as in extensionColor()
// and have to change together, or a card would mix the icon of one kind with the colour of
// another.
char32_t extensionIcon(const QString& e)
{
    if (e == QLatin1String("pdf"))
        return 0xE415;  // picture_as_pdf
    if (e == QLatin1String("doc") || e == QLatin1String("docx"))
        return 0xE873;  // description
    if (e == QLatin1String("xls") || e == QLatin1String("xlsx"))
        return 0xE265;  // table_chart
    if (e == QLatin1String("ppt") || e == QLatin1String("pptx"))
        return 0xE41B;  // slideshow
    if (e == QLatin1String("zip") || e == QLatin1String("rar") || e == QLatin1String("7z"))
        return 0xE149;  // archive
    if (e == QLatin1String("mp3") || e == QLatin1String("wav") || e == QLatin1String("ogg"))
        return 0xE030;  // library_music
    return 0xE24D;      // insert_drive_file
}

QColor extensionColor(const QString& e)
{
    if (e == QLatin1String("pdf"))
        return QColor(0xE5, 0x39, 0x35);
    if (e == QLatin1String("doc") || e == QLatin1String("docx"))
        return QColor(0x15, 0x65, 0xC0);
    if (e == QLatin1String("xls") || e == QLatin1String("xlsx"))
        return QColor(0x2E, 0x7D, 0x32);
    if (e == QLatin1String("ppt") || e == QLatin1String("pptx"))
        return QColor(0xEF, 0x6C, 0x00);
    if (e == QLatin1String("zip") || e == QLatin1String("rar") || e == QLatin1String("7z"))
        return QColor(0x6A, 0x1B, 0x9A);
    if (e == QLatin1String("mp3") || e == QLatin1String("wav") || e == QLatin1String("ogg"))
        return QColor(0x00, 0x83, 0x8F);
    return QColor(0x45, 0x5A, 0x64);
}

// Fractions of a second are dropped and negative times count as zero. 3,725,000 ms is 3725 s: h =
// 1, m = 62 - 60 = 2, s = 3725 - 3720 = 5.
QString formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600;
    const qint64 m = total / 60 - 60 * h;
    const qint64 s = total - 60 * (total / 60);
    const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return mm + QLatin1Char(':') + ss;
    return QString::number(h) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

QString playerTime(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    return QString::number(total / 60) + QLatin1Char(':')
        + QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Nothing is clamped here, so the count must not be negative. From 100 minutes on the minutes take
// a third digit.
QString recordingTime(int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::array<double, kWaveformBars> waveform(std::uint32_t seed)
{
    std::array<double, kWaveformBars> bars{};
    std::uint64_t s = seed;
    for (double& bar : bars) {
        // Each bar's state feeds the next, and its lowest 8 bits become the height: 0 gives 0.15,
        // 255 gives 1.0. Seed 0 steps to 1013904223, whose low byte is 95, so the first bar is 95
        // / 255 * 0.85 + 0.15 = 0.467. Changing a constant changes the shape of every message
        // already shown.
        s = (s * 1664525ULL + 1013904223ULL) % 4294967296ULL;
        s &= 0x7FFFFFFFULL;
        bar = double(s & 0xFF) / 255.0 * 0.85 + 0.15;
    }
    return bars;
}

QString cutText(const QString& text, int units)
{
    if (text.size() <= units)
        return text;
    int n = units;
    // A high surrogate as the last unit kept has lost its partner to the cut. The test for n > 0
    // keeps a limit of 0 from reading before the text.
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

QString loggableUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString videoExtension(const QString& url)
{
    const QString head = url.section(QLatin1Char('?'), 0, 0);
    const qsizetype dot = head.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : head.mid(dot + 1);
    // An extension with a "/" in it is a dot of the host or a folder, not of the file.
    if (ext.isEmpty() || ext.contains(QLatin1Char('/')))
        return QStringLiteral("mp4");
    return ext;
}

QString pictureFileName(const QUrl& address, const QByteArray& format)
{
    const QString name = cleanSaveName(address.fileName(), QStringLiteral("image"));
    if (format.isEmpty())
        return name;
    const QString real = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format).toLower();
    const QFileInfo info(name);
    const QString ext = info.suffix().toLower();
    // Case is ignored and "jpeg" counts as "jpg", so "cat.JPEG" with JPEG bytes keeps its name.
    // "holiday.jpg" with PNG bytes goes on, loses ".jpg" and becomes "holiday.png".
    if (ext == real || (real == QLatin1String("jpg") && ext == QLatin1String("jpeg")))
        return name;
    const QString base = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    return (base.isEmpty() ? QStringLiteral("image") : base) + QLatin1Char('.') + real;
}

QString recordingSaveName(const QString& url)
{
    return cleanSaveName(QUrl(url).fileName(), QStringLiteral("recording"));
}

QString clipExtension(const QString& path)
{
    const QString ext = QFileInfo(path).suffix();
    return ext.isEmpty() ? QStringLiteral("mp4") : ext;
}

namespace {

struct Mp4Box {
    QByteArray type;
    qint64 bodyStart = 0;
    qint64 end = 0;
};

// The caller has to make sure that `width` bytes, at most 8, exist from `at`. The cast to an
// unsigned byte keeps values from 0x80 up from spreading their sign over the result.
std::uint64_t readBigEndian(const QByteArray& bytes, int at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | std::uint8_t(bytes[at + i]);
    return value;
}

// The box that starts at `at`, inside a parent that ends at `limit`; none past the end or when the
// header does not fit in the parent.
std::optional<Mp4Box> readBox(QIODevice& file, qint64 at, qint64 limit)
{
    if (at + 8 > limit || !file.seek(at))
        return std::nullopt;
    const QByteArray header = file.read(16);
    if (header.size() < 8)
        return std::nullopt;
    std::uint64_t size = readBigEndian(header, 0, 4);
    qint64 headerSize = 8;
    // A size of 1 says that the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (size == 1) {
        if (header.size() < 16)
            return std::nullopt;
        size = readBigEndian(header, 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        size = std::uint64_t(limit - at);  // runs to the end of its parent
    }
    // These bounds let a walk end: a box is at least as long as its header, so the next position
    // lies further on, and it never leaves its parent. The comparison is unsigned, so a huge
    // 64-bit size is refused before the cast below could turn it negative.
    if (size < std::uint64_t(headerSize) || size > std::uint64_t(limit - at))
        return std::nullopt;
    return Mp4Box{header.mid(4, 4), at + headerSize, at + qint64(size)};
}

// Searches one level only, stepping from the end of one box to the start of the next. The first
// box that cannot be read ends the search, even if the wanted one lies behind it.
std::optional<Mp4Box> findBox(QIODevice& file, qint64 from, qint64 limit, const char* type)
{
    // A real file has a handful of boxes at each level; a damaged one is not walked for ever.
    constexpr int kMaxBoxes = 512;
    qint64 at = from;
    for (int i = 0; i < kMaxBoxes; ++i) {
        const std::optional<Mp4Box> box = readBox(file, at, limit);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        at = box->end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<qint64> mpeg4DurationMs(QIODevice& file)
{
    if (!file.isOpen() || file.isSequential())
        return std::nullopt;
    const std::optional<Mp4Box> moov = findBox(file, 0, file.size(), "moov");
    if (!moov)
        return std::nullopt;
    const std::optional<Mp4Box> mvhd = findBox(file, moov->bodyStart, moov->end, "mvhd");
    if (!mvhd || !file.seek(mvhd->bodyStart))
        return std::nullopt;
    // 32 bytes reach the end of a version 1 duration: 4 + 2 * 8 + 4 + 8. Version 0 needs only 20.
    const QByteArray body = file.read(std::min<qint64>(mvhd->end - mvhd->bodyStart, 32));
    if (body.isEmpty())
        return std::nullopt;
    // Version 0 keeps its times in 32 bits, version 1 in 64: version and flags, two times, then
    // the time scale and the duration.
    const int version = std::uint8_t(body[0]);
    const int timeWidth = version == 1 ? 8 : 4;
    const int scaleAt = 4 + 2 * timeWidth;
    if (version > 1 || body.size() < scaleAt + 4 + timeWidth)
        return std::nullopt;
    const std::uint64_t scale = readBigEndian(body, scaleAt, 4);
    const std::uint64_t duration = readBigEndian(body, scaleAt + 4, timeWidth);
    // All ones means "not known"; a length beyond a day is no voice note's.
    const std::uint64_t unknown = version == 1 ? ~std::uint64_t(0) : 0xFFFFFFFFu;
    // The test for a zero scale has to come before the division. The one-day bound also keeps
    // duration * 1000 within 64 bits. 90,500 units at a scale of 1000 pass and give 90,500 ms.
    if (scale == 0 || duration == 0 || duration == unknown || duration / scale > 86'400)
        return std::nullopt;
    return qint64(duration * 1000 / scale);
}

}  // namespace zorva::mediaformat
