/*
 * Turns raw facts about media, such as byte counts, milliseconds, file names and URLs, into
 * labels, icons, colours and file names. The functions share no state. The icon and colour lookups
 * expect the bare lower-case extension that extensionOf returns, and the names for saved pictures
 * and recordings pass through cleanSaveName with a fallback word.
 */
#include "app/features/messenger/presentation/chat_media/media_format.h"

#include "app/core/widgets/desktop_share.h"
#include "app/l10n/byte_size_units.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace zorva::mediaformat {

QString sizeLabel(std::optional<qint64> bytes, const ByteSizeUnits& units)
{
    if (!bytes)
        return {};
    const double k = double(*bytes) / 1024.0;
    if (k < 1024)
        return QString::number(qRound64(k)) + QLatin1Char(' ') + units.kilobytes;
    return QString::number(k / 1024.0, 'f', 1) + QLatin1Char(' ') + units.megabytes;
}

// The text after the last dot counts: "a.tar.GZ" gives "gz". No dot, or a dot at the very end,
// gives an empty string.
QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

// Matching is exact and case-sensitive. extensionColor repeats the same groups, so a new type has
// to be added to both to get its own icon and colour.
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

// Hours appear once there is at least one, without padding: 3725000 ms is 3725 s, so h = 1, m = 62
// - 60 = 2, s = 3725 - 3720 = 5 and the result is "1:02:05". 65000 ms gives "01:05", and negative
// input counts as zero.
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

// Minutes are neither padded nor carried into hours: 65000 ms gives "1:05" and 3725000 ms gives
// "62:05".
QString playerTime(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    return QString::number(total / 60) + QLatin1Char(':')
        + QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString recordingTime(int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The bars are pseudo-random but depend on the seed alone, so a given seed draws the same shape on
// every repaint.
std::array<double, kWaveformBars> waveform(std::uint32_t seed)
{
    std::array<double, kWaveformBars> bars{};
    std::uint64_t s = seed;
    for (double& bar : bars) {
        // The arithmetic is done in 64 bits: s stays below 2^32, so the product cannot overflow
        // before the modulo.
        s = (s * 1664525ULL + 1013904223ULL) % 4294967296ULL;
        s &= 0x7FFFFFFFULL;
        // The low byte is mapped to 0.15..1.0, so no bar vanishes. Seed 0 has a first low byte of
        // 95, which gives about 0.47.
        bar = double(s & 0xFF) / 255.0 * 0.85 + 0.15;
    }
    return bars;
}

// Length is counted in UTF-16 units. When the cut would split a surrogate pair, the whole
// character goes: "ab" plus an emoji cut to 3 units returns "ab", one unit less than allowed.
QString cutText(const QString& text, int units)
{
    if (text.size() <= units)
        return text;
    int n = units;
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
    // The query goes first, so that a dot in it is not taken for the extension: "clip.webm?v=1.2"
    // gives "webm".
    const QString head = url.section(QLatin1Char('?'), 0, 0);
    const qsizetype dot = head.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : head.mid(dot + 1);
    // An extension with a "/" in it is a dot of the host or a folder, not of the file.
    if (ext.isEmpty() || ext.contains(QLatin1Char('/')))
        return QStringLiteral("mp4");
    return ext;
}

// The actual format wins over the suffix in the address: "photo.png" with format "jpeg" becomes
// "photo.jpg", while "photo.jpeg" stays as it is. With no format known the name is kept.
QString pictureFileName(const QUrl& address, const QByteArray& format)
{
    const QString name = cleanSaveName(address.fileName(), QStringLiteral("image"));
    if (format.isEmpty())
        return name;
    const QString real = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format).toLower();
    const QFileInfo info(name);
    const QString ext = info.suffix().toLower();
    if (ext == real || (real == QLatin1String("jpg") && ext == QLatin1String("jpeg")))
        return name;
    // Cuts the suffix and its dot: "photo.png" keeps 9 - 3 - 1 = 5 characters. A name that was
    // nothing but a suffix leaves an empty base, which "image" replaces.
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

}  // namespace zorva::mediaformat
