#pragma once

#include "app/core/theme/app_theme.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorva::engine {
class UrlLauncherPlugin;
}

namespace zorva {

// A piece of an assistant chat row: plain text, or a web address to open in the browser.
struct LinkSpan {
    QString text;
    TextStyle style;
    std::optional<QString> link;  // set for a link: shown with the pointer cursor, tappable
    bool operator==(const LinkSpan&) const = default;
};

// The spans of `text`: "http://" or "https://" (lower case only) and what follows up to white
// space, "<", ">", "(", ")", "[" or "]" are links in `linkStyle`, the rest is in `style`. An empty
// text gives no span. Nothing is routed inside the program.
QList<LinkSpan> linkifiedSpans(const QString& text, const TextStyle& style, const TextStyle& linkStyle);

// The tap on a span's link: opens it in the browser when it parses; false otherwise.
bool openSpanLink(const QString& link, engine::UrlLauncherPlugin* launcher);

}  // namespace zorva
