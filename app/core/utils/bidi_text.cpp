#include "app/core/utils/bidi_text.h"

namespace zorva {

bool isBidiControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool containsBidiControl(QStringView text)
{
    for (QChar c : text)
        if (isBidiControl(c.unicode()))
            return true;
    return false;
}

QString isolatedName(const QString& name)
{
    if (!containsBidiControl(name))
        return name;
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        if (!isBidiControl(c.unicode()))
            out += c;
    return out;
}

QString withVisibleBidiControls(const QString& text)
{
    if (!containsBidiControl(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (!isBidiControl(c.unicode())) {
            out += c;
            continue;
        }
        for (const char byte : QString(c).toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

}  // namespace zorva
