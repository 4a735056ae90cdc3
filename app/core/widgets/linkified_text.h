#pragma once

#include "app/core/theme/app_theme.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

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
// "https://" and what follows up to white space, "<", ">", a double quote or ")"; or a bare
// domain (labels of a-z, digits, "_" or "-", each followed by ".", then 2 to 12 letters),
// optionally with "/" and a path up to the same stop characters.
QList<TextLink> findTextLinks(const QString& text);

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
// label renders it, so markup in a message shows as written. Taps go to the router above the view
// or, for other addresses, to the URL launcher.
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
