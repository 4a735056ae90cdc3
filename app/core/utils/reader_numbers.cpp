/*
 * Formats numbers, dates and times through a QLocale built from the app language, so the system
 * locale plays no part. Nothing is kept between calls; each builds its locale anew. readerDigits
 * works differently: it rewrites the ASCII digits of a finished text and asks the locale just for
 * its zero.
 */
#include "app/core/utils/reader_numbers.h"

namespace zorva {

QLocale readerLocale(const QString& languageCode)
{
    QLocale locale(languageCode);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString readerDateTime(const QDateTime& moment, QStringView pattern, const QString& languageCode)
{
    return readerLocale(languageCode).toString(moment, pattern);
}

QString readerDate(const QDate& date, QStringView pattern, const QString& languageCode)
{
    return readerLocale(languageCode).toString(date, pattern);
}

QString readerTime(const QTime& time, QStringView pattern, const QString& languageCode)
{
    return readerLocale(languageCode).toString(time, pattern);
}

QString readerNumber(qint64 value, const QString& languageCode) { return readerLocale(languageCode).toString(value); }

QString readerDigits(const QString& text, const QString& languageCode)
{
    const QString zero = readerLocale(languageCode).zeroDigit();
    // Taken as code points, since a zero outside the basic plane fills two QChars.
    const QList<uint> zeroPoint = zero.toUcs4();
    if (zeroPoint.size() != 1 || zeroPoint.front() == U'0')
        return text;
    QString out;
    out.reserve(text.size() * zero.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // The decimal digits of a script follow one another in Unicode, so 7 with the Arabic
            // zero U+0660 gives U+0667.
            const char32_t digit = char32_t(zeroPoint.front() + (c.unicode() - u'0'));
            out.append(QString::fromUcs4(&digit, 1));
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace zorva
