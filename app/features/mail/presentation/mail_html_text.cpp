/*
 * Turns the HTML of a mail into plain text in one forward pass, without building a tree. The loop
 * in run() hands each "<" to tag(), each "&" to reference() and the rest to character(); they all
 * write through put(). Blanks and line breaks are not written when met but noted in space_ and
 * newlines_, and put() settles them before the next visible text, which is how runs collapse and
 * blocks get their distance. Links keep a stack so that the address can follow the link's text.
 * mailBodyText uses all this only when a message has no plain text.
 */
#include "app/features/mail/presentation/mail_html_text.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace zorva {

namespace {

// Elements whose whole content is dropped: what would run, style or load, and the head.
bool dropsContent(const QString& name)
{
    static const QStringList names{QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("head"),
                                   QStringLiteral("title"),    QStringLiteral("noscript"), QStringLiteral("template"),
                                   QStringLiteral("iframe"),   QStringLiteral("object"),   QStringLiteral("embed"),
                                   QStringLiteral("svg"),      QStringLiteral("math"),     QStringLiteral("applet"),
                                   QStringLiteral("frameset"), QStringLiteral("textarea"), QStringLiteral("select")};
    return names.contains(name);
}

// Elements that stand apart from the text around them by an empty line, and those by a line break.
bool isParagraph(const QString& name)
{
    static const QStringList names{QStringLiteral("p"),  QStringLiteral("h1"),         QStringLiteral("h2"),
                                   QStringLiteral("h3"), QStringLiteral("h4"),         QStringLiteral("h5"),
                                   QStringLiteral("h6"), QStringLiteral("blockquote"), QStringLiteral("ul"),
                                   QStringLiteral("ol"), QStringLiteral("table"),      QStringLiteral("pre"),
                                   QStringLiteral("hr"), QStringLiteral("dl"),         QStringLiteral("figure")};
    return names.contains(name);
}

bool isLineBlock(const QString& name)
{
    static const QStringList names{QStringLiteral("div"),     QStringLiteral("tr"),     QStringLiteral("section"),
                                   QStringLiteral("article"), QStringLiteral("header"), QStringLiteral("footer"),
                                   QStringLiteral("nav"),     QStringLiteral("aside"),  QStringLiteral("main"),
                                   QStringLiteral("address"), QStringLiteral("form"),   QStringLiteral("fieldset"),
                                   QStringLiteral("dt"),      QStringLiteral("dd"),     QStringLiteral("caption"),
                                   QStringLiteral("center"),  QStringLiteral("tbody"),  QStringLiteral("thead"),
                                   QStringLiteral("tfoot"),   QStringLiteral("body"),   QStringLiteral("html")};
    return names.contains(name);
}

const QHash<QString, char32_t>& namedReferences()
{
    // Names are looked up with their case, so "&AMP;" is not found and stays in the text as typed.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},       {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},    {QStringLiteral("apos"), U'\''},    {QStringLiteral("nbsp"), U' '},
        {QStringLiteral("copy"), 0xA9},    {QStringLiteral("reg"), 0xAE},      {QStringLiteral("trade"), 0x2122},
        {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0xA3},    {QStringLiteral("yen"), 0xA5},
        {QStringLiteral("cent"), 0xA2},    {QStringLiteral("sect"), 0xA7},     {QStringLiteral("deg"), 0xB0},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},    {QStringLiteral("lsquo"), 0x2018},
        {QStringLiteral("rsquo"), 0x2019}, {QStringLiteral("ldquo"), 0x201C},  {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("sbquo"), 0x201A}, {QStringLiteral("bdquo"), 0x201E},  {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("hellip"), 0x2026}, {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("middot"), 0xB7},  {QStringLiteral("times"), 0xD7},    {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("plusmn"), 0xB1},  {QStringLiteral("frac12"), 0xBD},   {QStringLiteral("para"), 0xB6},
        {QStringLiteral("iexcl"), 0xA1},   {QStringLiteral("iquest"), 0xBF},   {QStringLiteral("shy"), 0xAD},
        {QStringLiteral("ensp"), 0x2002},  {QStringLiteral("emsp"), 0x2003},   {QStringLiteral("thinsp"), 0x2009},
        {QStringLiteral("zwnj"), 0x200C},  {QStringLiteral("zwj"), 0x200D},    {QStringLiteral("rarr"), 0x2192},
        {QStringLiteral("larr"), 0x2190},  {QStringLiteral("uarr"), 0x2191},   {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("check"), 0x2713}, {QStringLiteral("hearts"), 0x2665}, {QStringLiteral("star"), 0x2606}};
    return table;
}

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool isNameChar(QChar c)
{
    // Digits are needed for "h1"; "-" and ":" keep a name such as "o:p" whole, so that it is not
    // taken for another element.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
}

// An address worth showing: http or https, nothing that would run or read local files.
bool isWebAddress(const QString& href)
{
    return href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The converter for one input string. It keeps a reference to that string, not a copy, so the
// string must outlive the object.
class HtmlText {
public:
    explicit HtmlText(const QString& html) : in_(html), n_(html.size())
    {
        // The text is usually shorter than its markup; the cap keeps a huge message from reserving
        // more than about a million characters up front.
        out_.reserve(std::min<qsizetype>(n_, 1 << 20));
    }

    QString run()
    {
        // Each handler returns a position beyond the one it was given, or the end of the input, so
        // the loop always finishes.
        qsizetype i = 0;
        while (i < n_) {
            const QChar c = in_.at(i);
            if (c == u'<')
                i = tag(i);
            else if (c == u'&')
                i = reference(i);
            else {
                character(c);
                ++i;
            }
        }
        return finish();
    }

private:
    // ---- output ---------------------------------------------------------------------------

    void breakLines(int count)
    {
        // Takes the larger request and does not add them up: "</p><p>" asks for 2 twice and still
        // gives 2 breaks, which is one empty line. Nothing is noted before the first text, so the
        // result never starts with blank lines.
        if (!out_.isEmpty())
            newlines_ = std::max(newlines_, count);
        space_ = false;
    }

    // One more line break, up to `most` in a row.
    void lineBreak(int most)
    {
        // Unlike breakLines this one counts up: "a<br>b" gives one break, and "a<br><br><br>b"
        // stops at the 2 that tag() allows.
        if (!out_.isEmpty())
            newlines_ = std::min(newlines_ + 1, most);
        space_ = false;
    }

    // The one place that appends to out_. A pending break wins over a pending blank, and a blank
    // is written only between two pieces of text on the same line. An empty text returns early and
    // leaves both pending.
    void put(const QString& text)
    {
        if (text.isEmpty())
            return;
        if (newlines_ > 0) {
            // Blanks already written at the end of the line would be left hanging before the
            // break.
            while (!out_.isEmpty() && out_.back() == u' ')
                out_.chop(1);
            out_ += QString(newlines_, u'\n');
            newlines_ = 0;
            space_ = false;
        } else if (space_ && !out_.isEmpty() && out_.back() != u'\n') {
            out_ += u' ';
        }
        space_ = false;
        out_ += text;
    }

    void character(QChar c)
    {
        if (pre_ > 0) {
            // Dropped so that a "\r\n" pair counts as one break, through its "\n".
            if (c == u'\r')
                return;
            if (c == u'\n') {
                // Inside a <pre> every line break counts.
                lineBreak(1000);
                return;
            }
            // Inside a <pre> blanks are written one by one, so indentation and columns survive.
            put(QString(c));
            return;
        }
        // Only noted: "a \n  b" becomes "a b", and a blank before a block's break vanishes. A
        // no-break space collapses like the others.
        if (isSpace(c) || c == QChar(0xA0)) {
            space_ = true;
            return;
        }
        if (c.category() == QChar::Other_Control)
            return;
        put(QString(c));
    }

    QString finish()
    {
        // No trailing blanks on a line, no run of more than one empty line.
        QStringList lines = out_.split(u'\n');
        for (QString& line : lines) {
            while (!line.isEmpty() && line.back() == u' ')
                line.chop(1);
        }
        QString text = lines.join(u'\n');
        // Also removes blanks at the start of the first line, which a <pre> can leave there.
        return text.trimmed();
    }

    // ---- markup ---------------------------------------------------------------------------

    // Skips to just after `end`, or to the end of the input.
    qsizetype skipPast(qsizetype from, const QString& end) const
    {
        // An end that never comes drops the rest of the input, as with a comment left open.
        const qsizetype at = in_.indexOf(end, from, Qt::CaseInsensitive);
        return at < 0 ? n_ : at + end.size();
    }

    // The position just after the '>' that closes the tag opened at `from`, quotes respected.
    qsizetype tagEnd(qsizetype from) const
    {
        // Holds the open quote character, or null outside quotes. In <a title="x>y"> the first ">"
        // is therefore passed over and the second one ends the tag. A quote left open runs to the
        // end of the input.
        QChar quote;
        for (qsizetype i = from; i < n_; ++i) {
            const QChar c = in_.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                return i + 1;
            }
        }
        return n_;
    }

    // The value of the attribute `wanted` in a tag's attribute text, references decoded.
    static std::optional<QString> attribute(const QString& attributes, const QString& wanted)
    {
        const qsizetype n = attributes.size();
        qsizetype i = 0;
        // Each turn reads one name with its optional value, quoted or bare; the first attribute
        // with the wanted name wins. A name without "=" has an empty value, which differs from the
        // nullopt of a missing attribute.
        while (i < n) {
            while (i < n && (isSpace(attributes.at(i)) || attributes.at(i) == u'/'))
                ++i;
            const qsizetype nameStart = i;
            while (i < n && !isSpace(attributes.at(i)) && attributes.at(i) != u'=' && attributes.at(i) != u'>')
                ++i;
            const QString name = attributes.mid(nameStart, i - nameStart).toLower();
            while (i < n && isSpace(attributes.at(i)))
                ++i;
            QString value;
            if (i < n && attributes.at(i) == u'=') {
                ++i;
                while (i < n && isSpace(attributes.at(i)))
                    ++i;
                if (i < n && (attributes.at(i) == u'"' || attributes.at(i) == u'\'')) {
                    const QChar quote = attributes.at(i++);
                    const qsizetype start = i;
                    while (i < n && attributes.at(i) != quote)
                        ++i;
                    value = attributes.mid(start, i - start);
                    // Steps over the closing quote. If there was none, i becomes n + 1, which the
                    // `i < n` tests still take as the end.
                    ++i;
                } else {
                    const qsizetype start = i;
                    while (i < n && !isSpace(attributes.at(i)) && attributes.at(i) != u'>')
                        ++i;
                    value = attributes.mid(start, i - start);
                }
            }
            if (name == wanted)
                return decoded(value).trimmed();
            // A stray ">" is neither a name nor a value and moves nothing forward; without this
            // step the loop would stand still on it.
            if (i == nameStart)
                ++i;
        }
        return std::nullopt;
    }

    static QString decoded(const QString& text)
    {
        if (!text.contains(u'&'))
            return text;
        // Made only to borrow parseReference, which reads its object's own input; inner holds the
        // same text, so positions agree. "a=1&amp;b=2" comes out as "a=1&b=2".
        HtmlText inner(text);
        QString out;
        qsizetype i = 0;
        while (i < text.size()) {
            if (text.at(i) == u'&') {
                const auto [next, value] = inner.parseReference(i);
                out += value;
                i = next;
            } else {
                out += text.at(i++);
            }
        }
        return out;
    }

    qsizetype tag(qsizetype at)
    {
        // Tested before the other "<!" forms, since a comment may contain ">" and ends only at
        // "-->".
        if (in_.mid(at, 4) == QLatin1String("<!--"))
            return skipPast(at + 4, QStringLiteral("-->"));
        if (at + 1 < n_ && (in_.at(at + 1) == u'!' || in_.at(at + 1) == u'?'))
            return tagEnd(at + 1);
        qsizetype i = at + 1;
        const bool closing = i < n_ && in_.at(i) == u'/';
        if (closing)
            ++i;
        const qsizetype nameStart = i;
        while (i < n_ && isNameChar(in_.at(i)))
            ++i;
        // So "a < b" and "<3" keep their "<", and reading goes on with the character right after
        // it.
        if (i == nameStart || !in_.at(nameStart).isLetter()) {
            // Not markup: a lone "<" in the text.
            character(u'<');
            return at + 1;
        }
        const QString name = in_.mid(nameStart, i - nameStart).toLower();
        const qsizetype end = tagEnd(i);
        const bool selfClosing = end >= 2 && in_.at(end - 2) == u'/';

        // Jumps from the opening tag to the first matching closing tag in any case, so nothing
        // between is read as markup or text. Without a closing tag the rest of the message is
        // dropped.
        if (!closing && !selfClosing && dropsContent(name)) {
            const qsizetype close = in_.indexOf(QStringLiteral("</") + name, end, Qt::CaseInsensitive);
            return close < 0 ? n_ : tagEnd(close + 2 + name.size());
        }

        if (name == u"br") {
            lineBreak(2);
        } else if (name == u"li") {
            // Both <li> and </li> ask for a break, and the larger request counts, so items follow
            // each other without empty lines. The bullet is written at once, on the new line.
            breakLines(1);
            if (!closing)
                put(QStringLiteral("\u2022 "));
        } else if (name == u"td" || name == u"th") {
            // Keeps neighbouring cells apart: "<td>a</td><td>b</td>" gives "a b".
            if (closing)
                space_ = true;
        } else if (isParagraph(name)) {
            breakLines(2);
            // A depth and not a flag, so an inner </pre> does not end the outer one; a stray
            // </pre> cannot take it below zero.
            if (name == u"pre")
                pre_ = std::max(0, pre_ + (closing ? -1 : 1));
        } else if (isLineBlock(name)) {
            breakLines(1);
        } else if (name == u"a") {
            // The attribute text lies between the name and the ">", hence end - 1. If the input
            // stops right after the name the length would be -1, which mid() reads as "all the
            // rest", so it is held at 0.
            link(closing, in_.mid(i, std::max<qsizetype>(0, end - 1 - i)));
        }
        return end;
    }

    void link(bool closing, const QString& attributes)
    {
        if (!closing) {
            const std::optional<QString> href = attribute(attributes, QStringLiteral("href"));
            // Also pushed when the address is missing or not http(s), as an empty one, so that
            // each </a> still takes off its own <a>. The output length marks where the link's text
            // begins.
            links_.append({href && isWebAddress(*href) ? *href : QString(), out_.size()});
            return;
        }
        if (links_.isEmpty())
            return;
        const auto [href, start] = links_.takeLast();
        if (href.isEmpty())
            return;
        // Only a text about as long as the address can be it (runs of blanks are one blank by now);
        // a longer one is not read again, so links nested deep cost no second pass.
        const qsizetype length = out_.size() - start;
        // "-" is neither empty nor equal to an http(s) address, so a long text goes straight to
        // the last case below.
        const QString text = length > href.size() + 8 ? QStringLiteral("-") : out_.mid(start).trimmed();
        // A text equal to the address needs nothing more, and a link without text, such as one
        // around an image, shows the address itself. Otherwise the address follows the text in
        // brackets.
        if (text == href || text.isEmpty()) {
            if (text.isEmpty())
                put(href);
            return;
        }
        // The added text brings its own blank; a pending one would double it.
        space_ = false;
        put(QStringLiteral(" (") + href + u')');
    }

    qsizetype reference(qsizetype at)
    {
        const auto [next, value] = parseReference(at);
        // Decoded characters go through character() and not back through run(), so "&lt;b&gt;"
        // shows as "<b>" and never becomes a tag, while a decoded blank collapses like a typed
        // one.
        for (const QChar c : value)
            character(c);
        return next;
    }

    // A character reference at `at`: where the text goes on and what it stands for ("&" itself
    // when it is none).
    std::pair<qsizetype, QString> parseReference(qsizetype at) const
    {
        qsizetype i = at + 1;
        // At most 11 characters after the "&" are read, so a long run of letters or digits behind
        // it is not scanned to its end.
        const qsizetype limit = std::min(n_, at + 12);
        if (i < n_ && in_.at(i) == u'#') {
            ++i;
            const bool hex = i < n_ && (in_.at(i) == u'x' || in_.at(i) == u'X');
            if (hex)
                ++i;
            const qsizetype start = i;
            const auto digit = [hex](QChar c) {
                return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
            };
            while (i < limit && digit(in_.at(i)))
                ++i;
            // "&#" or "&#x" without digits is plain text: only the "&" is used up, and the rest is
            // read as usual.
            if (i == start)
                return {at + 1, QStringLiteral("&")};
            bool ok = false;
            uint code = in_.mid(start, i - start).toUInt(&ok, hex ? 16 : 10);
            if (i < n_ && in_.at(i) == u';')
                ++i;
            // Zero, surrogates, values above the Unicode range and numbers too big for a uint
            // become U+FFFD, the replacement character. "&#65;" and "&#x41" both give "A", as the
            // ";" is optional.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
            const char32_t ch = code;
            return {i, QString::fromUcs4(&ch, 1)};
        }
        const qsizetype start = i;
        while (i < limit && in_.at(i).isLetterOrNumber())
            ++i;
        const QString name = in_.mid(start, i - start);
        const auto found = namedReferences().constFind(name);
        // The whole run of letters and digits must be a known name: "&amp" works without its ";",
        // but "&ampx" stays as typed.
        if (name.isEmpty() || found == namedReferences().constEnd())
            return {at + 1, QStringLiteral("&")};
        if (i < n_ && in_.at(i) == u';')
            ++i;
        const char32_t ch = found.value();
        return {i, QString::fromUcs4(&ch, 1)};
    }

    struct OpenLink {
        QString href;
        qsizetype start = 0;
    };

    const QString& in_;
    const qsizetype n_;
    QString out_;
    // Line breaks owed before the next text; they are not in out_ yet, and those left at the end
    // are never written.
    int newlines_ = 0;
    bool space_ = false;
    int pre_ = 0;
    // The links still open, innermost last.
    QList<OpenLink> links_;
};

}  // namespace

QString mailHtmlToText(const QString& html) { return HtmlText(html).run(); }

QString mailBodyText(const QString& text, const std::optional<QString>& html)
{
    // Blank text counts as none. With no HTML to fall back on, the text is returned as it came,
    // blank or not.
    if (!text.trimmed().isEmpty() || !html)
        return text;
    return mailHtmlToText(*html);
}

}  // namespace zorva
