/*
 * Turns outside text into a label with tappable links and carries out the taps. The text is
 * searched for links, the links are shortened and isolated, and the result is escaped piece by
 * piece into HTML whose anchors hold only an index into `links_`. A click brings that index back;
 * the whole link stored there is then sorted into a route for the navigator or an outside address.
 * An outside address goes to the launcher only after linkOpenNeedsQuestion found nothing to ask or
 * the user agreed.
 */
#include "app/core/widgets/linkified_text.h"

#include "app/core/router/location.h"
#include "app/core/router/navigator.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/link_host.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

#include <QRegularExpression>

namespace zorva {

QList<TextLink> findTextLinks(const QString& text)
{
    // The direction controls end a link: inside one they would show an address other than the one
    // that opens.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(https?://[^\s<>")\x{061C}\x{200E}\x{200F}\x{202A}-\x{202E}\x{2066}-\x{2069}]+)"
            R"(|(?:[a-z0-9_-]+\.)+[a-z]{2,12}(?:/[^\s<>")\x{061C}\x{200E}\x{200F}\x{202A}-\x{202E}\x{2066}-\x{2069}]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TextLink> out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(TextLink{int(m.capturedStart()), int(m.capturedLength()), m.captured()});
    }
    return out;
}

QString shortenedLink(const QString& link)
{
    if (link.size() <= kMaxShownLinkLength)
        return link;
    // The start names the site, the end the page or file: both stay.
    const int tail = kMaxShownLinkLength / 3;
    // One character is kept for the "…": of 64, the tail takes 21 and the head 42.
    const int head = kMaxShownLinkLength - tail - 1;
    return link.left(head) + QChar(0x2026) + link.right(tail);
}

QString withShownLinks(const QString& text, QList<TextLink>& links)
{
    // Only a text with controls of its own gets the isolates: elsewhere they would change nothing
    // but the text a user copies.
    const bool isolate = !links.isEmpty() && containsBidiControl(text);
    QString out;
    int at = 0;
    for (TextLink& link : links) {
        out += text.mid(at, link.start - at);
        // Read before `link` is overwritten below: `at` counts in the original text, the new start
        // and length in `out`.
        at = link.start + link.length;
        const QString shown = shortenedLink(link.text);
        if (isolate)
            out += QChar(kLeftToRightIsolate);
        // Taken after the isolate is added, so the anchor covers the link's characters and neither
        // of the isolates.
        link.start = int(out.size());
        link.length = int(shown.size());
        out += shown;
        if (isolate)
            out += QChar(kPopDirectionalIsolate);
    }
    out += text.mid(at);
    return out;
}

namespace {

// Strict parsing leaves a malformed address invalid instead of repairing it into one the text did
// not name.
QUrl urlOfLink(const QString& link)
{
    const bool hasScheme = link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    return QUrl(hasScheme ? link : QStringLiteral("https://") + link, QUrl::StrictMode);
}

// Every percent-escape decoded, so that an encoded control counts as one.
QString decodedUrl(const QUrl& url) { return QString::fromUtf8(QByteArray::fromPercentEncoding(url.toEncoded())); }

}  // namespace

// A shortened link asks through the URL comparison, since its "…" makes it parse to something
// other than the target.
bool linkOpenNeedsQuestion(const QString& shown, const QUrl& target)
{
    return containsBidiControl(shown) || containsBidiControl(decodedUrl(target)) || urlOfLink(shown) != target
        || isDeceptiveHost(target.host());
}

QString shownLinkTarget(const QUrl& target) { return withVisibleBidiControls(decodedUrl(target)); }

namespace {

// The question's label wraps only where a line may break: a long address without "/" or "-" gets
// zero-width breaks, so all of it shows instead of running past the card.
QString breakableAddress(const QString& address)
{
    constexpr int kLongestUnbrokenRun = 24;
    QString out;
    out.reserve(address.size() + address.size() / kLongestUnbrokenRun);
    int run = 0;
    for (const QChar c : address) {
        out += c;
        // The run starts again wherever a line can break anyway; 50 letters in a row get breaks
        // after the 24th and the 48th.
        run = c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('-') ? 0 : run + 1;
        if (run >= kLongestUnbrokenRun) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

}  // namespace

// The arguments are taken by value because the coroutine is suspended while the question is up,
// when a caller's references may be gone. The breaks go into the question's text only; `open` gets
// `target` unchanged, and an empty `open` counts as not opened.
QCoro::Task<bool> openExternalLink(QWidget* anchor, QString shown, QUrl target, std::function<bool(const QUrl&)> open)
{
    if (linkOpenNeedsQuestion(shown, target)) {
        const AppLocalizations* t = AppLocalizations::of(anchor);
        if (!t)
            co_return false;
        ConfirmationDialog::Spec spec{t->openLinkQuestion(), breakableAddress(shownLinkTarget(target)),
                                      t->openLinkConfirm(), t->cancel(), false};
        if (!co_await ConfirmationDialog::ask(anchor, std::move(spec)))
            co_return false;
    }
    co_return open&& open(target);
}

namespace {

QCoro::Task<> openIgnoringAnswer(QWidget* anchor, QString shown, QUrl target, std::function<bool(const QUrl&)> open)
{
    co_await openExternalLink(anchor, std::move(shown), std::move(target), std::move(open));
}

}  // namespace

// Returns while the question may still be up; openIgnoringAnswer holds its own copies, so `shown`
// and `target` may be temporaries.
void startOpeningExternalLink(QWidget* anchor, const QString& shown, const QUrl& target,
                              std::function<bool(const QUrl&)> open)
{
    startDetached(openIgnoringAnswer(anchor, shown, target, std::move(open)), QStringLiteral("[Link]"));
}

QStringList buildLinkHosts()
{
    // Empty entries are skipped. If no host remains, linkTapFor treats room and user links as
    // outside addresses too.
    QStringList hosts;
    for (std::string_view host : build::kLinkHosts)
        if (!host.empty())
            hosts << QString::fromUtf8(host.data(), qsizetype(host.size()));
    return hosts;
}

LinkTap linkTapFor(const QString& link, const QStringList& ownHosts)
{
    const QUrl url = urlOfLink(link);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (ownHosts.contains(url.host(), Qt::CaseInsensitive)) {
        const QString path = url.path();
        // Split while still encoded, so that an escaped "/" inside a segment does not divide it.
        const QStringList segments = linkPathSegments(url.path(QUrl::FullyEncoded));
        const QString last = segments.isEmpty() ? QString() : segments.last();
        // Escaped again for the query: a code "ab&c" put in raw would end at the "&" and start
        // another parameter.
        if (path.startsWith(QLatin1String("/room/")) && !last.isEmpty())
            return {LinkTap::Kind::Go, QStringLiteral("/dashboard/voice?publicCode=") + escapeQueryValue(last), {}};
        if (path.startsWith(QLatin1String("/u/")) && !last.isEmpty())
            return {LinkTap::Kind::Push, QStringLiteral("/dashboard/user/") + escapePathSegment(last), {}};
    }
    return {LinkTap::Kind::OpenBrowser, {}, url};
}

QColor LinkifiedText::defaultLinkColor() { return QColor(33, 150, 243); }

LinkifiedText::LinkifiedText(const QString& text, const TextStyle& style, std::optional<TextStyle> linkStyle,
                             engine::UrlLauncherPlugin* launcher, QWidget* parent)
    : QLabel(parent), style_(style), launcher_(launcher), ownHosts_(buildLinkHosts())
{
    if (linkStyle) {
        linkStyle_ = *linkStyle;
    } else {
        linkStyle_ = style;
        linkStyle_.color = defaultLinkColor();
    }
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setFont(style_.font());
    connect(this, &QLabel::linkActivated, this, [this](const QString& anchor) {
        bool ok = false;
        // Skips the five characters of "link:", so "link:3" gives 3; any other anchor is dropped
        // by the check below.
        const int index = anchor.mid(5).toInt(&ok);
        if (anchor.startsWith(QLatin1String("link:")) && ok)
            tapLink(index);
    });
    // Comes last because render() reads both styles.
    setLinkText(text);
}

void LinkifiedText::setLinkText(const QString& text)
{
    text_ = text;
    links_ = findTextLinks(text);
    render();
}

void LinkifiedText::render()
{
    // The format is set explicitly, as a label left to guess could take markup in the text for
    // rich text.
    if (links_.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(text_);
    } else {
        // Rich text only for our own anchors: every piece of the outside text is escaped, and an
        // anchor carries the link's index, never the link itself.
        QList<TextLink> shown = links_;
        // Works on a copy: `links_` keeps its places in `text_`, and both lists share the same
        // indices, which the anchors depend on.
        const QString shownText = withShownLinks(text_, shown);
        QString html;
        int at = 0;
        // Underlined in the link colour at 40 % opacity, so the line stays lighter than the text.
        QColor underline = linkStyle_.color;
        underline.setAlphaF(kUnderlineOpacity);
        const QString linkCss = QStringLiteral("color:%1;text-decoration:underline;text-decoration-color:%2;")
                                    .arg(linkStyle_.color.name(QColor::HexRgb), underline.name(QColor::HexArgb));
        for (int i = 0; i < shown.size(); ++i) {
            const TextLink& link = shown[i];
            html += shownText.mid(at, link.start - at).toHtmlEscaped();
            // The style and the link text are filled in by one call, so a "%2" inside a link is
            // not taken for a placeholder.
            html += QStringLiteral("<a href=\"link:%1\" style=\"%2\">%3</a>")
                        .arg(i)
                        .arg(linkCss, shownText.mid(link.start, link.length).toHtmlEscaped());
            at = link.start + link.length;
        }
        html += shownText.mid(at).toHtmlEscaped();
        setTextFormat(Qt::RichText);
        // Without pre-wrap, rich text would fold line breaks and repeated spaces that the plain
        // branch shows.
        setText(QStringLiteral("<span style=\"white-space:pre-wrap;\">%1</span>").arg(html));
    }
    // Colours the text outside the anchors; the anchors have their colour from the style above.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style_.color);
    setPalette(p);
}

void LinkifiedText::tapLink(int index)
{
    if (index < 0 || index >= links_.size())
        return;
    // Uses the whole link, not the shortened one on screen.
    const LinkTap tap = linkTapFor(links_[index].text, ownHosts_);
    switch (tap.kind) {
    case LinkTap::Kind::Ignore: return;
    case LinkTap::Kind::Go:
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(tap.location);
        return;
    case LinkTap::Kind::Push:
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(tap.location);
        return;
    case LinkTap::Kind::OpenBrowser: {
        if (!launcher_)
            return;
        // The callback holds the launcher and not `this`, since it may run long after the tap,
        // once the question is answered. The launcher has to outlive that question.
        engine::UrlLauncherPlugin* launcher = launcher_;
        startOpeningExternalLink(this, shortenedLink(links_[index].text), tap.url,
                                 [launcher](const QUrl& url) { return launcher->launch(url); });
        return;
    }
    }
}

}  // namespace zorva
