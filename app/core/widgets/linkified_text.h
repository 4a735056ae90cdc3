#pragma once

#include "app/core/theme/app_theme.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zorva::engine {
class UrlLauncherPlugin;
}

namespace zorva {

// One link found in a text: where it starts, how long it is, and its text.
struct TextLink {
    int start = 0;
    int length = 0;
    QString text;
    bool operator==(const TextLink&) const = default;
};

// The links of a text, left to right, without overlaps, letter case ignored: "http://" or
// "https://" and what follows up to white space, "<", ">", a double quote, ")" or a direction
// control (see bidi_text.h); or a bare domain (labels of a-z, digits, "_" or "-", each followed by
// ".", then 2 to 12 letters), optionally with "/" and a path up to the same stop characters.
QList<TextLink> findTextLinks(const QString& text);

// Links longer than this many characters are shown shortened; a tap still opens the whole link.
inline constexpr int kMaxShownLinkLength = 64;

// A link as a text shows it: up to kMaxShownLinkLength characters as it is, a longer one as its
// start and its end around "…".
QString shortenedLink(const QString& link);

// `text` as shown: every link shortened and, in a text that holds direction controls, each link
// isolated (U+2066 ... U+2069) so that no control around it can reorder its characters. `links`
// (found in `text`) are moved to where they sit in the returned text; their `text` stays the whole
// link.
QString withShownLinks(const QString& text, QList<TextLink>& links);

// Whether opening `target` from a link that shows `shown` asks first: the shown text is not the
// target (a shortened link, or text that names another address), either holds a direction
// control, percent-encoded or not, or the target's host could pass for another (isDeceptiveHost).
bool linkOpenNeedsQuestion(const QString& shown, const QUrl& target);

// The target as the question shows it: the host in its ASCII form (punycode), the rest decoded,
// with its direction controls made visible.
QString shownLinkTarget(const QUrl& target);

// Opens an outside address with `open`, first asking over `anchor` (the confirmation dialog with the
// shown target) where linkOpenNeedsQuestion says so. Answers whether it was opened. Without a
// language scope above `anchor` the question cannot be put, and such a link is not opened.
QCoro::Task<bool> openExternalLink(QWidget* anchor, QString shown, QUrl target, std::function<bool(const QUrl&)> open);
// The same, started without waiting for the answer: what a tap does.
void startOpeningExternalLink(QWidget* anchor, const QString& shown, const QUrl& target,
                              std::function<bool(const QUrl&)> open);

// What a tap on a link in a text does.
struct LinkTap {
    enum class Kind { Ignore, Go, Push, OpenBrowser };
    Kind kind = Kind::Ignore;
    QString location;  // Go, Push
    QUrl url;          // OpenBrowser
    bool operator==(const LinkTap&) const = default;
};

// "https://" is put in front unless the link has a scheme of its own. A room or user link on one of
// `ownHosts` opens inside the program (the call screen, pushed the user's profile); anything else
// opens in the browser; an address that cannot be parsed is ignored.
LinkTap linkTapFor(const QString& link, const QStringList& ownHosts);

// The service's own web hosts of the build settings.
QStringList buildLinkHosts();

// A selectable text whose links can be tapped. Outside text stays text: it is escaped before the
// label renders it, so markup in a message shows as written; long links show shortened. Taps go to
// the router above the view or, for other addresses, to the URL launcher (through the question of
// openExternalLink).
class LinkifiedText : public QLabel {
    Q_OBJECT
public:
    // The standard link colour: material blue, underlined in the same blue at 40 % opacity.
    static QColor defaultLinkColor();
    static constexpr qreal kUnderlineOpacity = 0.4;

    LinkifiedText(const QString& text, const TextStyle& style, std::optional<TextStyle> linkStyle,
                  engine::UrlLauncherPlugin* launcher, QWidget* parent = nullptr);

    void setLinkText(const QString& text);
    QString plainText() const { return text_; }
    const QList<TextLink>& links() const { return links_; }
    // What a tap on the link with this index does; the view carries it out on a click.
    void tapLink(int index);

private:
    void render();

    QString text_;
    TextStyle style_;
    TextStyle linkStyle_;
    engine::UrlLauncherPlugin* launcher_;
    QStringList ownHosts_;
    QList<TextLink> links_;
};

}  // namespace zorva
