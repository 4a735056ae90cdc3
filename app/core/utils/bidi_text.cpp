/*
 * Prepares names and other text for display so that their writing direction cannot disturb what
 * surrounds them. Two steps recur: invisible direction controls are removed, then the result may
 * be wrapped in an isolate, a pair of characters that keeps its direction to itself. Names go
 * through shownOutsideText(), which also drops joiners that have no effect on shape, and are
 * wrapped only when they do not plainly read left to right. withVisibleBidiControls() instead
 * spells the controls out.
 */
#include "app/core/utils/bidi_text.h"

#include <algorithm>

namespace zorva {

bool isBidiControl(char16_t c)
{
    // Marks, then embeddings and overrides with their terminator, then isolates with theirs. All
    // fit in one UTF-16 unit, so callers can test unit by unit without decoding surrogate pairs.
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
        // Letters beyond U+FFFF take two units and have a direction only as a pair; an unpaired
        // half is judged as it stands.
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
    // Text without any strong letter, such as "123", gives false and so gets isolated.
    return leftToRight;
}

}  // namespace

QString isolatedName(const QString& name)
{
    const QString plain = shownOutsideText(name);
    // Empty stays empty, so callers do not receive a string holding nothing but two invisible
    // characters.
    if (plain.isEmpty() || readsLeftToRight(plain))
        return plain;
    return QChar(kFirstStrongIsolate) + plain + QChar(kPopDirectionalIsolate);
}

QString isolatedName(const QString& name, int maxLength)
{
    const QString plain = shownOutsideText(name);
    // Length is counted in UTF-16 units after cleaning, so removed characters do not use up the
    // limit.
    if (plain.size() <= maxLength)
        return isolatedName(plain);
    int cut = std::max(0, maxLength);
    // Steps back rather than leave half a surrogate pair before the ellipsis.
    if (cut > 0 && plain.at(cut - 1).isHighSurrogate())
        --cut;
    // The ellipsis comes on top of the limit: "Alexander" with 5 becomes "Alexa…", six units.
    // Isolating after the cut keeps the closing character from being cut off.
    return isolatedName(plain.left(cut) + QChar(0x2026));
}

namespace {

constexpr char16_t kZeroWidthJoiner = 0x200D;
constexpr char16_t kZeroWidthNonJoiner = 0x200C;

bool isJoiner(char32_t c) { return c == kZeroWidthJoiner || c == kZeroWidthNonJoiner; }

// A part of an emoji sequence: a pictograph or symbol, a skin tone, or the emoji presentation
// selector (U+FE0F), as in "❤️‍🔥".
bool isEmojiPart(char32_t c)
{
    if (c == 0xFE0F)
        return true;
    const QChar::Category category = QChar::category(c);
    // The lower bound leaves out older symbols of the same categories, such as © and ^.
    return c >= 0x2000 && (category == QChar::Symbol_Other || category == QChar::Symbol_Modifier);
}

// A letter or mark of a script whose letters join or combine, where a joiner changes the shapes.
bool joinsInItsScript(char32_t c)
{
    if (!(QChar::isLetter(c) || QChar::isMark(c)))
        return false;
    // Lists the exceptions: letters and marks of every other script let a joiner stay.
    switch (QChar::script(c)) {
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Common: return false;
    default: return true;
    }
}

char32_t codePointBefore(const QString& text, qsizetype end)
{
    // 0 means no neighbour; it is neither emoji part nor letter, so a joiner at the very start is
    // dropped.
    if (end <= 0)
        return 0;
    const QChar last = text.at(end - 1);
    if (last.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(end - 2), last);
    return last.unicode();
}

char32_t codePointAt(const QString& text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    return first.unicode();
}

}  // namespace

QString shownOutsideText(const QString& text)
{
    bool hidden = false;
    for (const QChar c : text)
        if (isBidiControl(c.unicode()) || isJoiner(c.unicode())) {
            hidden = true;
            break;
        }
    if (!hidden)
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isBidiControl(c))
            continue;
        if (isJoiner(c)) {
            // Judged by what it stands between as shown: a joiner after a dropped one joins nothing.
            const char32_t before = codePointBefore(out, out.size());
            // Skips controls only, not joiners. Of two zero-width joiners between emoji, the first
            // sees the second as its neighbour and goes; the second then stands between the emoji
            // and stays.
            qsizetype next = i + 1;
            while (next < text.size() && isBidiControl(text.at(next).unicode()))
                ++next;
            const char32_t after = codePointAt(text, next);
            const bool emoji = c == kZeroWidthJoiner && isEmojiPart(before) && isEmojiPart(after);
            // A joining script needs only the character before, so a non-joiner after a Persian
            // letter stays, while one after "a" goes.
            if (!emoji && !joinsInItsScript(before))
                continue;
        }
        out += text.at(i);
    }
    return out;
}

QString isolatedOutsideText(const QString& text) { return isolatedName(text); }

// The isolate keeps "@" in front of a right-to-left name. Controls are stripped first, since a
// U+2069 in the name would close the isolate early.
QString userHandle(const QString& username) { return leftToRightRun(QLatin1Char('@') + withoutBidiControls(username)); }

QString leftToRightRun(const QString& text)
{
    // The text goes in unfiltered; removing controls is up to the caller.
    return QChar(kLeftToRightIsolate) + text + QChar(kPopDirectionalIsolate);
}

QString isolatedText(const QString& text)
{
    // Unlike isolatedName(), this wraps even empty or left-to-right text and keeps all joiners.
    return QChar(kFirstStrongIsolate) + withoutBidiControls(text) + QChar(kPopDirectionalIsolate);
}

QString nameInitial(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isBidiControl(c.unicode()) || c.isSpace())
            continue;
        // Takes both halves of a surrogate pair, so an emoji or rare letter is not split.
        const qsizetype length = c.isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        // Upper-casing can lengthen the result: "ß" gives "SS".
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
        // Writes each UTF-8 byte as percent and two hex digits: U+202E is E2 80 AE, shown as
        // "%E2%80%AE".
        for (const char byte : QString(c).toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

}  // namespace zorva
