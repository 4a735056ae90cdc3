/*
 * Turns the raw text of a bot answer into the parts a chat can show. parseBotBody strips the
 * action, listen and recording markers, and colorPrepass swaps colour tags and badges for numbered
 * tokens whose content waits in a list at the same index. The palette, style and link functions
 * are lookups from a string to a value, with an empty optional or a fallback for input they do not
 * know. ActionTapThrottle carries state between calls: the moment of the last accepted tap.
 */
#include "app/features/chat_room/presentation/chat_bot/bot_markup.h"

#include "app/features/messenger/domain/bot_markup_words.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace zorva::botmarkup {

namespace {

// "." stops at a line end, so a label ends at the first "]" of its line.
const QRegularExpression& actionRegex()
{
    static const QRegularExpression re(QStringLiteral("\\[ACTION:(.+?)\\]"));
    return re;
}
const QRegularExpression& listenRegex()
{
    static const QRegularExpression re(QStringLiteral("\\[LISTEN:[^\\]]+\\]"));
    return re;
}
const QRegularExpression& recordingRegex()
{
    // The label is escaped so that its characters match literally inside the pattern. Group 1 is
    // the address, which ends at the first closing parenthesis.
    static const QRegularExpression re(QStringLiteral("\\[") + QRegularExpression::escape(bot_words::kRecordingLink)
                                       + QStringLiteral("\\]\\(([^)]+)\\)"));
    return re;
}
const QRegularExpression& colorTextRegex()
{
    // Groups 1 and 2 hold the inner text of HOT and COLD, groups 3 and 4 the colour name and inner
    // text of C. tagAt reads colorBadgeRegex by the same numbers, so both patterns must keep this
    // layout.
    static const QRegularExpression re(
        QStringLiteral("(?:\\[HOT\\]([\\s\\S]+?)\\[/HOT\\])|(?:\\[COLD\\]([\\s\\S]+?)\\[/COLD\\])|"
                       "(?:\\[C:(red|blue|yellow|green)\\]([\\s\\S]+?)\\[/C\\])"),
        QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression& colorBadgeRegex()
{
    static const QRegularExpression re(
        QStringLiteral("(?:\\[HOT_BADGE\\]([\\s\\S]+?)\\[/HOT_BADGE\\])|(?:\\[COLD_BADGE\\]([\\s\\S]+?)\\[/"
                       "COLD_BADGE\\])|(?:\\[B:(red|blue|yellow|green)\\]([\\s\\S]+?)\\[/B\\])"),
        QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression& paragraphBreak()
{
    static const QRegularExpression re(QStringLiteral("\\n[ \\t]*\\n"));
    return re;
}

// The tag that starts exactly at `at`, with its length; none when the pattern does not match
// there or its match runs over a paragraph break.
std::optional<std::pair<ColorTag, qsizetype>> tagAt(const QString& text, qsizetype at, bool badge)
{
    const QRegularExpression& re = badge ? colorBadgeRegex() : colorTextRegex();
    // Anchoring keeps the match from sliding to a later tag, which would make the caller skip the
    // text in between.
    const QRegularExpressionMatch m =
        re.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return std::nullopt;
    ColorTag tag;
    tag.badge = badge;
    // The inner text needs at least one character, so a captured length above zero tells which
    // alternative matched. For "[C:red]ab[/C]" groups 1 and 2 are empty, group 3 is "red", group 4
    // is "ab", and the returned length is 7 + 2 + 4 = 13.
    if (m.capturedLength(1) > 0) {
        tag.color = QStringLiteral("red");
        tag.inner = m.captured(1);
    } else if (m.capturedLength(2) > 0) {
        tag.color = QStringLiteral("blue");
        tag.inner = m.captured(2);
    } else if (m.capturedLength(3) > 0 && m.capturedLength(4) > 0) {
        tag.color = m.captured(3);
        tag.inner = m.captured(4);
    } else {
        return std::nullopt;
    }
    if (m.captured(0).contains(paragraphBreak()))
        return std::nullopt;
    return std::make_pair(tag, m.capturedLength(0));
}

bool isFenceLine(QStringView line, QChar* fenceChar, int* fenceLen)
{
    int indent = 0;
    // Counting stops at 4 spaces, which is already too many: a fence may be indented by 0 to 3.
    while (indent < line.size() && indent < 4 && line[indent] == QLatin1Char(' '))
        ++indent;
    if (indent > 3 || indent >= line.size())
        return false;
    const QChar c = line[indent];
    if (c != QLatin1Char('`') && c != QLatin1Char('~'))
        return false;
    int n = 0;
    while (indent + n < line.size() && line[indent + n] == c)
        ++n;
    if (n < 3)
        return false;
    *fenceChar = c;
    *fenceLen = n;
    return true;
}

}  // namespace

BotBody parseBotBody(const QString& content)
{
    BotBody body;
    QRegularExpressionMatchIterator it = actionRegex().globalMatch(content);
    while (it.hasNext())
        body.actions << it.next().captured(1);
    it = recordingRegex().globalMatch(content);
    while (it.hasNext())
        body.recordings << it.next().captured(1);
    QString text = content;
    text.remove(actionRegex());
    text.remove(listenRegex());
    text.remove(recordingRegex());
    body.text = text.trimmed();
    return body;
}

// Names must match exactly, including case; anything else gives no colour, and the two badge
// functions pass that on.
std::optional<QColor> MarkdownColorPalette::textColor(const AppColorsExtension& colors, const QString& name)
{
    if (name == QLatin1String("red"))
        return colors.error;
    if (name == QLatin1String("blue"))
        return colors.primary;
    if (name == QLatin1String("yellow"))
        return colors.warning;
    if (name == QLatin1String("green"))
        return colors.success;
    return std::nullopt;
}

std::optional<QColor> MarkdownColorPalette::badgeBackground(const AppColorsExtension& colors, const QString& name)
{
    auto c = textColor(colors, name);
    if (c)
        c->setAlphaF(0.15f);
    return c;
}

std::optional<QColor> MarkdownColorPalette::badgeBorder(const AppColorsExtension& colors, const QString& name)
{
    auto c = textColor(colors, name);
    if (c)
        c->setAlphaF(0.35f);
    return c;
}

// Index 12 becomes the opening character, "12" and the closing character; the digits are the
// position in Prepass::tags.
QString tokenFor(int index) { return QChar(kTokenOpen) + QString::number(index) + QChar(kTokenClose); }

Prepass colorPrepass(const QString& input)
{
    // The token characters cannot come from the text itself.
    QString text = input;
    text.replace(QChar(kTokenOpen), QChar::ReplacementCharacter);
    text.replace(QChar(kTokenClose), QChar::ReplacementCharacter);

    Prepass out;
    out.markdown.reserve(text.size());
    bool inFence = false;
    QChar fenceChar;
    int fenceLen = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each pass copies or replaces one piece at i and moves i past it. The order matters: fenced
    // lines first, then escapes, then code spans, then tags, so that a tag is looked for only
    // where none of the earlier cases applies.
    while (i < n) {
        const bool lineStart = i == 0 || text[i - 1] == QLatin1Char('\n');
        if (lineStart) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                end = n;
            const QStringView line = QStringView(text).mid(i, end - i);
            QChar c;
            int len = 0;
            const bool fence = isFenceLine(line, &c, &len);
            if (inFence || fence) {
                // A closing fence uses the same character, is at least as long as the opening one
                // and has nothing but blanks beside it on its line. After an opening run of 4
                // backticks, a line of 3 is still content. A fence that is not closed runs to the
                // end of the text.
                if (inFence && fence && c == fenceChar && len >= fenceLen && line.trimmed().size() == len)
                    inFence = false;
                else if (!inFence && fence) {
                    inFence = true;
                    fenceChar = c;
                    fenceLen = len;
                }
                out.markdown += line;
                if (end < n)
                    out.markdown += QLatin1Char('\n');
                // For a last line without a line end, end is n and i becomes n + 1, which ends the
                // loop.
                i = end + 1;
                continue;
            }
        }
        const QChar ch = text[i];
        // The escaped character is copied together with its backslash, so "\[" starts no tag and
        // an escaped backtick opens no code span.
        if (ch == QLatin1Char('\\') && i + 1 < n) {
            out.markdown += ch;
            out.markdown += text[i + 1];
            i += 2;
            continue;
        }
        if (ch == QLatin1Char('`')) {
            // A code span: from a run of backticks to the next run of the same length.
            qsizetype run = 0;
            while (i + run < n && text[i + run] == QLatin1Char('`'))
                ++run;
            const QString fence(run, QLatin1Char('`'));
            qsizetype close = i + run;
            qsizetype found = -1;
            // A hit counts only when no backtick touches either side. In "`a``b`" the run at 2 is
            // too long, the search moves on from 4 and the span closes at 5.
            while ((close = text.indexOf(fence, close)) >= 0) {
                qsizetype after = close + run;
                if ((after >= n || text[after] != QLatin1Char('`')) && text[close - 1] != QLatin1Char('`')) {
                    found = close;
                    break;
                }
                close = after;
                while (close < n && text[close] == QLatin1Char('`'))
                    ++close;
            }
            if (found >= 0 && !QStringView(text).mid(i, found - i).contains(paragraphBreak())) {
                out.markdown += QStringView(text).mid(i, found + run - i);
                i = found + run;
            } else {
                // Without a partner only the backticks are copied, and tags in the text after them
                // are still found.
                out.markdown += fence;
                i += run;
            }
            continue;
        }
        if (ch == QLatin1Char('[')) {
            auto tag = tagAt(text, i, false);
            if (!tag)
                tag = tagAt(text, i, true);
            if (tag) {
                // The token takes the list's size before the tag is added: the first tag is token
                // 0 and lands at tags[0]. Swapping the two lines would shift the indexes by one.
                out.markdown += tokenFor(int(out.tags.size()));
                out.tags.push_back(tag->first);
                i += tag->second;
                continue;
            }
        }
        out.markdown += ch;
        ++i;
    }
    return out;
}

ActionStyle pickActionStyle(const QString& label)
{
    struct Rule {
        QStringList needles;
        bool lower;
        QRgb color;
        char32_t icon;
    };
    // Rules with lower set are compared with the lowercased label, so their words must be in lower
    // case themselves; the emoji rules read the label as written. Order decides ties: "📋💰" takes
    // the first rule.
    static const std::vector<Rule> rules{
        {{QStringLiteral("📋")}, false, 0xFF6366F1, 0xE896},  // list
        {{QStringLiteral("💰")}, false, 0xFFFFB300, 0xE850},  // wallet
        {{QStringLiteral("🏦")}, false, 0xFF14B8A6, 0xE84F},  // bank
        {{QStringLiteral("🔄")}, false, 0xFFEF4444, 0xE5D5},  // refresh
        {{QStringLiteral("🎧")}, false, 0xFF8B5CF6, 0xE310},  // headphones
        {bot_words::kStop, true, 0xFFF59E0B, 0xE047},        // stop
        {bot_words::kSummary, true, 0xFF3B82F6, 0xE85C},     // chart
        {bot_words::kContinue, true, 0xFF34D399, 0xE037},    // play
        {bot_words::kSearch, true, 0xFF8B5CF6, 0xE8B6},      // search
    };
    const QString lower = label.toLower();
    for (const Rule& rule : rules)
        for (const QString& needle : rule.needles)
            if ((rule.lower ? lower : label).contains(needle))
                return {QColor::fromRgba(rule.color), rule.icon};
    return {QColor::fromRgba(0xFF34D399), 0xE5CA};  // check mark
}

std::optional<QUrl> linkTarget(const QString& href)
{
    if (href.isEmpty())
        return std::nullopt;
    QString target = href;
    // A target without a scheme of the web (a bare host) is taken as a secure web address; a
    // mail address keeps its own scheme.
    if (!target.startsWith(QLatin1String("http")) && !target.startsWith(QLatin1String("mailto:")))
        target.prepend(QStringLiteral("https://"));
    const QUrl url(target, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A mail address sits in the path, since such a URL has no host; a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto"))
        return url.path().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

ActionTapThrottle::ActionTapThrottle()
    : last_(Instant::fromDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone())))
{
}

bool ActionTapThrottle::accept(const Instant& now)
{
    // A refused tap leaves last_ alone, so repeated tapping does not extend the wait. With a tap
    // accepted at 0 ms, one at 1499 ms is refused and one at 1500 ms accepted.
    if (now.millisecondsSinceEpoch() - last_.millisecondsSinceEpoch() < kIntervalMs)
        return false;
    last_ = now;
    return true;
}

ActionTapThrottle& ActionTapThrottle::shared()
{
    static ActionTapThrottle throttle;
    return throttle;
}

}  // namespace zorva::botmarkup
