#include "app/core/widgets/linkified_text.h"

#include "app/core/router/location.h"
#include "app/core/router/navigator.h"
#include "app/core/utils/url_escape.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

#include <QRegularExpression>

namespace zorva {

QList<TextLink> findTextLinks(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(https?://[^\s<>")]+|(?:[a-z0-9_-]+\.)+[a-z]{2,12}(?:/[^\s<>")]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TextLink> out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(TextLink{int(m.capturedStart()), int(m.capturedLength()), m.captured()});
    }
    return out;
}

QStringList buildLinkHosts()
{
    QStringList hosts;
    for (std::string_view host : build::kLinkHosts)
        if (!host.empty())
            hosts << QString::fromUtf8(host.data(), qsizetype(host.size()));
    return hosts;
}

LinkTap linkTapFor(const QString& link, const QStringList& ownHosts)
{
    const bool hasScheme = link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const QUrl url(hasScheme ? link : QStringLiteral("https://") + link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (ownHosts.contains(url.host(), Qt::CaseInsensitive)) {
        const QString path = url.path();
        const QStringList segments = linkPathSegments(url.path(QUrl::FullyEncoded));
        const QString last = segments.isEmpty() ? QString() : segments.last();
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
        const int index = anchor.mid(5).toInt(&ok);
        if (anchor.startsWith(QLatin1String("link:")) && ok)
            tapLink(index);
    });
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
    if (links_.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(text_);
    } else {
        // Rich text only for our own anchors: every piece of the outside text is escaped, and an
        // anchor carries the link's index, never the link itself.
        QString html;
        int at = 0;
        // Underlined in the link colour at 40 % opacity, so the line stays lighter than the text.
        QColor underline = linkStyle_.color;
        underline.setAlphaF(kUnderlineOpacity);
        const QString linkCss = QStringLiteral("color:%1;text-decoration:underline;text-decoration-color:%2;")
                                    .arg(linkStyle_.color.name(QColor::HexRgb), underline.name(QColor::HexArgb));
        for (int i = 0; i < links_.size(); ++i) {
            const TextLink& link = links_[i];
            html += text_.mid(at, link.start - at).toHtmlEscaped();
            html += QStringLiteral("<a href=\"link:%1\" style=\"%2\">%3</a>")
                        .arg(i)
                        .arg(linkCss, link.text.toHtmlEscaped());
            at = link.start + link.length;
        }
        html += text_.mid(at).toHtmlEscaped();
        setTextFormat(Qt::RichText);
        setText(QStringLiteral("<span style=\"white-space:pre-wrap;\">%1</span>").arg(html));
    }
    QPalette p = palette();
    p.setColor(QPalette::WindowText, style_.color);
    setPalette(p);
}

void LinkifiedText::tapLink(int index)
{
    if (index < 0 || index >= links_.size())
        return;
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
    case LinkTap::Kind::OpenBrowser:
        if (launcher_)
            launcher_->launch(tap.url);
        return;
    }
}

}  // namespace zorva
