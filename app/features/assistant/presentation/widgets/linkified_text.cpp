/*
 * Cuts a message into plain and link pieces with one regular expression, and passes a tapped link
 * to the launcher. The pieces run in order without gaps, so their texts joined give the input
 * back.
 */
#include "app/features/assistant/presentation/widgets/linkified_text.h"

#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QRegularExpression>
#include <QUrl>

namespace zorva {

QList<LinkSpan> linkifiedSpans(const QString& text, const TextStyle& style, const TextStyle& linkStyle)
{
    // The direction controls end a link, so it cannot show an address other than the one it opens.
    static const QRegularExpression pattern(
        QStringLiteral(R"(https?://[^\s<>()\[\]\x{200E}\x{200F}\x{202A}-\x{202E}\x{2066}-\x{2069}]+)"));
    QList<LinkSpan> out;
    int at = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            out.append(LinkSpan{text.mid(at, m.capturedStart() - at), style, std::nullopt});
        out.append(LinkSpan{m.captured(), linkStyle, m.captured()});
        at = int(m.capturedEnd());
    }
    if (at < text.size())
        out.append(LinkSpan{text.mid(at), style, std::nullopt});
    return out;
}

bool openSpanLink(const QString& link, engine::UrlLauncherPlugin* launcher)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !launcher)
        return false;
    return launcher->launch(url);
}

}  // namespace zorva
