#include "app/core/utils/bidi_text.h"

namespace zorva {

bool isBidiControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool containsBidiControl(QStringView text)
{
    for (QChar c : text)
        if (isBidiControl(c.unicode()))
            return true;
    return false;
}

QString withoutBidiControls(const QString& text)
{
    if (!containsBidiControl(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isBidiControl(c.unicode()))
            out += c;
    return out;
}

namespace {

// Whether the text reads left to right whatever surrounds it: it has a left-to-right letter and no
// right-to-left one (nor an Arabic digit, which takes the direction of the letters before it).
bool readsLeftToRight(const QString& text)
{
    bool leftToRight = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL: leftToRight = true; break;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN: return false;
        default: break;
        }
    }
    return leftToRight;
}

}  // namespace

QString isolatedName(const QString& name)
{
    const QString plain = withoutBidiControls(name);
    if (plain.isEmpty() || readsLeftToRight(plain))
        return plain;
    return QChar(kFirstStrongIsolate) + plain + QChar(kPopDirectionalIsolate);
}

QString userHandle(const QString& username) { return leftToRightRun(QLatin1Char('@') + withoutBidiControls(username)); }

QString leftToRightRun(const QString& text)
{
    return QChar(kLeftToRightIsolate) + text + QChar(kPopDirectionalIsolate);
}

QString isolatedText(const QString& text)
{
    return QChar(kFirstStrongIsolate) + withoutBidiControls(text) + QChar(kPopDirectionalIsolate);
}

QString nameInitial(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isBidiControl(c.unicode()) || c.isSpace())
            continue;
        const qsizetype length = c.isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        return name.mid(i, length).toUpper();
    }
    return QStringLiteral("?");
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
