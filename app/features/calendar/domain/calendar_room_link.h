#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zorva {

// Links to public call rooms as they travel in an event's description, on a line of their own.
// A link is recognised on the service's production web hosts ("https://", an optional
// "staging.", the host, "/room/", the code) and on the origin the app itself writes links with
// (the public web base URL, scheme and port included), so links made against a local server are
// recognised by the build that made them.
class CalendarRoomLinks {
public:
    // `productionHosts`: plain host names; `ownBase`: the public web base URL.
    CalendarRoomLinks(const QStringList& productionHosts, const QUrl& ownBase);
    // The build's settings (ZORVA_LINK_HOSTS and the public web base URL).
    static const CalendarRoomLinks& build();
    // The production hosts of the build (ZORVA_LINK_HOSTS).
    static QStringList buildHosts();

    // The first room link anywhere in `text`.
    std::optional<QString> firstLink(const QString& text) const;
    // The code of a room link: the text after its last "/room/".
    static QString codeOf(const QString& link);
    // Whether `text` begins with a room link.
    bool startsWithLink(const QString& text) const;
    // `text` without its room links, each taken together with one line break right before it.
    QString withoutLinks(const QString& text) const;
    // The link the app writes for a room code.
    QString linkFor(const QString& code) const;
    // The first "/room/<code>" of any address in `text`: what the Join button opens.
    static std::optional<QString> anyRoomCode(const QString& text);

private:
    QRegularExpression pattern_;
    QString ownBase_;
};

}  // namespace zorva
